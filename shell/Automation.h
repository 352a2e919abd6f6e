#pragma once

class QQuickWindow;

namespace quillo {

// A driver for end-to-end tests of the real application. When the environment variable
// QUILLO_AUTOMATION names a script file, its steps run against the root window, one a line
// (empty lines and lines starting with # are skipped):
//
// An <objectName> ending in "*" stands for any name that begins with the rest.
//
//   waitFor <objectName> [ms]                   until a visible item of that name exists
//   waitUntil <objectName> <property> <value> [ms]
//   expect <objectName> <property> <value>      hidden items too; colours compare as colours
//   waitText <objectName> <text...>             until a visible item of that name shows a text
//                                               containing the rest of the line
//   expectText <objectName> <text...>           the same, at once
//   expectNoText <objectName> <text...>         no visible item of that name shows that text
//   waitMessages <objectName> <rows> [ms]       until the list of that name has at least that
//                                               many rows (its `count`)
//   click <objectName>                          mouse press and release on the item's centre
//   rightClick <objectName>                     the same with the right button
//   rightClickText <objectName> <text...>       the right button on the visible item of that name
//                                               showing a text containing the rest of the line
//                                               (one message of a list); the pointer moves
//                                               there first, where a menu opens
//   type <objectName> <text...>                 sets a field's text (the rest of the line)
//   typeKeys <objectName> <text...>             focuses the item as Tab does, selects all and types
//                                               the rest of the line a key a character, as the
//                                               user's own edit
//   key <objectName> <key>                      focuses the item and presses the key ("Return",
//                                               "Shift+Return", "Escape", "Ctrl+C")
//   choose <objectName> <index>                 a combo box's choice, as if picked from its list
//   resize <width> <height>
//   wait <ms>
//   grab <file>                                 the window as drawn, PNG; relative to the script
//   frameWith <objectName> [ms]                 until a frame is drawn with that item visible;
//                                               writes when it was swapped (steady clock, ms)
//                                               and the resident memory then
//   frames <ms>                                 writes the count, mean and longest interval of
//                                               the frames drawn meanwhile, and resident memory
//   log <text>
//   quit
//
// Steps that act (click, rightClick, rightClickText, type, key, choose) first wait until no
// page is sliding in or out and no dialog is fading in or out. Each step writes "automation: " and the step; a failing one writes "automation failed: "
// with the reason and ends the application with exit code 3. Without the variable nothing
// happens.
void startAutomationIfRequested(QQuickWindow* window);

// Resident memory of this process in MB (-1 where the system does not say), for the figures.
double residentMegabytes();

}  // namespace quillo
