#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <stdexcept>

class QQuickWindow;

namespace quillo {

class AppSettings;

class StartupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The data side of the start-up, in order: resolve the data root, migrate an older edition's
// folder once, create the folder tree, load every preference into AppSettings.
// Throws StartupError (with the reason) when the application cannot go on.
QCoro::Task<void> prepareData(AppSettings& settings);

// Readies the hidden root window (frameless, transparent, sized from the settings, minimum
// 921 × 486, centred, titled) and only then shows it.
void prepareWindow(QQuickWindow* window, double width, double height);

}  // namespace quillo
