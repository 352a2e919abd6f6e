import QtQuick
import Quillo.Ui

// "学生记忆": what one student remembers of the teacher, shared by every chat with her.
AppPage {
    id: page
    objectName: "studentMemoryPage"
    routeName: Routes.studentMemory
    property int studentId: 0
}
