#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The named sizes the screens lay themselves out with, so one number is changed in one place.
// They are the same in every theme; the colours and radii that vary live on AppTheme itself.
namespace quillo {

// Gaps between and around items: AppTheme.spacing.medium.
class ThemeSpacing : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int tiny MEMBER tiny CONSTANT)
    Q_PROPERTY(int small MEMBER small CONSTANT)
    Q_PROPERTY(int medium MEMBER medium CONSTANT)
    Q_PROPERTY(int large MEMBER large CONSTANT)
    Q_PROPERTY(int huge MEMBER huge CONSTANT)

public:
    using QObject::QObject;
    int tiny = 2, small = 6, medium = 12, large = 16, huge = 24;
};

// Corner radii that do not follow the expressive style.
class ThemeRadius : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int small MEMBER small CONSTANT)
    Q_PROPERTY(int medium MEMBER medium CONSTANT)
    Q_PROPERTY(int window MEMBER window CONSTANT)
    Q_PROPERTY(int panel MEMBER panel CONSTANT)

public:
    using QObject::QObject;
    // window: the rounded corners of the frameless root; panel: the settings hub's sheet.
    int small = 4, medium = 14, window = 12, panel = 25;
};

// Heights and widths of bars, rows and buttons.
class ThemeSizes : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int titleBar MEMBER titleBar CONSTANT)
    Q_PROPERTY(int topBar MEMBER topBar CONSTANT)
    Q_PROPERTY(int navigationBar MEMBER navigationBar CONSTANT)
    Q_PROPERTY(int row MEMBER row CONSTANT)
    Q_PROPERTY(int rowWithSubtitle MEMBER rowWithSubtitle CONSTANT)
    Q_PROPERTY(int chip MEMBER chip CONSTANT)
    Q_PROPERTY(int searchField MEMBER searchField CONSTANT)
    Q_PROPERTY(int railButton MEMBER railButton CONSTANT)
    Q_PROPERTY(int toolButton MEMBER toolButton CONSTANT)
    Q_PROPERTY(int windowButtonWidth MEMBER windowButtonWidth CONSTANT)
    Q_PROPERTY(int windowButtonHeight MEMBER windowButtonHeight CONSTANT)
    Q_PROPERTY(int fab MEMBER fab CONSTANT)
    Q_PROPERTY(int navigationIndicatorWidth MEMBER navigationIndicatorWidth CONSTANT)
    Q_PROPERTY(int navigationIndicatorHeight MEMBER navigationIndicatorHeight CONSTANT)
    Q_PROPERTY(int switchWidth MEMBER switchWidth CONSTANT)
    Q_PROPERTY(int switchHeight MEMBER switchHeight CONSTANT)
    Q_PROPERTY(int selectorWidth MEMBER selectorWidth CONSTANT)
    Q_PROPERTY(int dialogWidth MEMBER dialogWidth CONSTANT)

public:
    using QObject::QObject;
    int titleBar = 52, topBar = 56, navigationBar = 64;
    int row = 52, rowWithSubtitle = 64;
    // A filter chip, and the search field above the chat list.
    int chip = 30, searchField = 40;
    int railButton = 52, toolButton = 40, windowButtonWidth = 40, windowButtonHeight = 36, fab = 56;
    int navigationIndicatorWidth = 56, navigationIndicatorHeight = 28;
    int switchWidth = 52, switchHeight = 30;
    // The width of a drop-down in a settings row, and of a small input dialog.
    int selectorWidth = 130, dialogWidth = 360;
};

// Icons and pictures: AppTheme.icon.small for a title bar's logo.
class ThemeIconSizes : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int tiny MEMBER tiny CONSTANT)
    Q_PROPERTY(int compact MEMBER compact CONSTANT)
    Q_PROPERTY(int standard MEMBER standard CONSTANT)
    Q_PROPERTY(int small MEMBER small CONSTANT)
    Q_PROPERTY(int medium MEMBER medium CONSTANT)
    Q_PROPERTY(int avatar MEMBER avatar CONSTANT)

public:
    using QObject::QObject;
    // The icon set's sizes (the Icon control): standard for buttons and rows, compact beside a
    // line of text (a fold, a chip's close, a window button), tiny in a small text or a switch.
    int tiny = 14, compact = 18, standard = 24;
    int small = 32, medium = 36, avatar = 40;
};

// Text sizes in pixels besides the two body sizes, which follow the user's text size.
class ThemeTextSizes : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int caption MEMBER caption CONSTANT)
    Q_PROPERTY(int title MEMBER title CONSTANT)
    Q_PROPERTY(int headline MEMBER headline CONSTANT)

public:
    using QObject::QObject;
    // headline: the application's name in the bars. Icons are not text: see AppTheme.icon.
    int caption = 11, title = 20, headline = 22;
};

}  // namespace quillo
