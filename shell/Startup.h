#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <stdexcept>

#include "students/CatalogueLoading.h"

class QQuickWindow;

namespace quillo {

class AppSettings;
class AppServices;

class StartupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The data side of the start-up, in order: resolve the data root, migrate an older edition's
// folder once, create the folder tree, load every preference into AppSettings.
// Throws StartupError (with the reason) when the application cannot go on.
QCoro::Task<void> prepareData(AppSettings& settings);

// What the start-up loading runs besides the catalogue: the chat list's loader first, the wiki
// synchronisation and the automatic backup once loading ends.
LoadingOptions startupLoadingOptions(AppServices& services);

// Readies the hidden root window (frameless, transparent, sized from the settings, minimum
// 921 × 486, centred, titled) and only then shows it.
void prepareWindow(QQuickWindow* window, double width, double height);

// Clips the window itself to a rectangle with corners of this radius, so content drawn to the
// window's edge (title bars, pictures) ends in rounded corners too; full screen has none.
void keepRoundedCorners(QQuickWindow* window, int radius);

}  // namespace quillo
