/*
 * Manages one local picture file and tells the views when its address may have changed. Setting a
 * picture picks an image, converts it to a square PNG on a worker thread and writes it; removing
 * one asks first and deletes the file. Both end in replaced(). The address also depends on being
 * signed in, so account changes are passed on as changed.
 */
#include "account/AccountAvatar.h"

#include "account/Account.h"
#include "platform/AtomicFile.h"
#include "platform/Interaction.h"
#include "store/DataPaths.h"
#include "ui/PictureRevisions.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <optional>

namespace quillo {
namespace {

// The centred square of the picture as PNG; nothing when the file is no picture.
std::optional<QByteArray> squarePng(const QString& path) {
    QImageReader reader(path);
    // Applies the orientation stored in the file, so the crop works on the upright picture.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    const int side = qMin(image.width(), image.height());
    // Half of the surplus is cut from each side: 400 x 300 gives side 300, taken from x 50, y 0.
    const QImage square = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Empty bytes mean that encoding failed, unlike nullopt for no picture; set() reports the
    // first and stays silent on the second.
    if (!square.save(&buffer, "PNG")) return QByteArray();
    return png;
}

}  // namespace

AccountAvatar::AccountAvatar(Account& account, PictureRevisions& revisions, QObject* parent)
    : QObject(parent), m_account(account), m_revisions(revisions) {
    connect(&m_account, &Account::accountChanged, this, &AccountAvatar::changed);
}

QString AccountAvatar::filePath() { return DataFiles::accountAvatar(); }

QString AccountAvatar::source() const {
    if (!m_account.signedIn() || !QFile::exists(filePath())) return {};
    return m_revisions.addressOf(filePath());
}

void AccountAvatar::replaced() {
    // The revision moves before the signal, so a view that reads source() in response gets the new
    // address.
    m_revisions.replaced(filePath());
    emit changed();
}

QCoro::Task<void> AccountAvatar::set() {
    Interaction& ui = interaction();
    BusyGuard busy(ui);
    auto picking = ui.pickImage(QStringLiteral("选择头像"));
    const std::optional<QString> picked = co_await picking;
    if (!picked) co_return;
    auto converting = QtConcurrent::run(squarePng, *picked);
    const std::optional<QByteArray> png = co_await converting;
    if (!png) co_return;  // not a picture: nothing to say
    QString failure;
    if (png->isEmpty()) {
        failure = QStringLiteral("无法编码 PNG");
    } else {
        auto writing = writeFileSerialized(filePath(), *png);
        const WriteResult written = co_await writing;
        if (!written.ok) failure = written.error;
    }
    // Released here rather than at the end of the scope, so the busy state is over before either
    // toast.
    busy.release();
    if (!failure.isEmpty()) {
        ui.toast(QStringLiteral("设置头像失败：") + failure);
        co_return;
    }
    replaced();
    ui.toast(QStringLiteral("头像已更新"));
}

QCoro::Task<void> AccountAvatar::remove() {
    if (!QFile::exists(filePath())) co_return;
    Interaction& ui = interaction();
    auto asking = ui.confirm(QStringLiteral("删除头像"), QStringLiteral("确定要删除当前头像吗？"));
    if (!co_await asking) co_return;
    // Looked up again because the file may have gone while the question was open.
    if (QFile::exists(filePath())) QFile::remove(filePath());
    replaced();
    ui.toast(QStringLiteral("头像已删除"));
}

}  // namespace quillo
