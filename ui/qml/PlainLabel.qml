import QtQuick
import QtQuick.Controls

// A label for anything that may come from outside: names, model ids, file names, a service's or
// a server's words. A Label takes a string that starts with a tag as markup (an <img> in a name
// would be fetched); this one always shows the characters.
Label {
    textFormat: Text.PlainText
}
