#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>

namespace quillo {

struct AiChatSessionCore;

// Correcting the conversation, by the row of a message (its index in the open conversation).
// A flow that asks first ends without a change when `screen` has gone or the conversation moved
// on while the question was open.

// The actions its context menu offers: "copy" (a message with items), and while no reply runs
// "delete", "regenerate" (a reply of the last run: the student messages after the last teacher
// message) and "edit" (a teacher's text).
QStringList correctionActions(const AiChatSessionCore& core, int row);
// After a confirmation: the message is removed, the conversation saved, the model forgets it.
QCoro::Task<void> deleteMessageAsked(std::shared_ptr<AiChatSessionCore> core, QPointer<QObject> screen, int row);
// The last reply and its pictures are removed and written again from the history it was
// written from.
QCoro::Task<void> regenerateLastReply(std::shared_ptr<AiChatSessionCore> core, int row);
// The teacher's message and everything after it are removed (after a confirmation when
// something follows it) and the edited text is sent in its place.
QCoro::Task<void> editAndResendAsked(std::shared_ptr<AiChatSessionCore> core, QPointer<QObject> screen, int row,
                                     QString text);

}  // namespace quillo
