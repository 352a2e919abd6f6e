// Runs one crash-safe save (optionally with a fault armed around it), or saves numbered versions
// without end for the kill test. Start it under `fiu-run -x` when a fault point is named.
//
//   SaveProbe save <point|none> <errno> <once|always> <target> <content-file>
//       prints "hits=N" (how often the fault point was reached); exit 0 saved, 3 failed
//   SaveProbe loop <target> <first-version>
//       saves versions first, first+1, … and prints "saved N" after each

#define FIU_ENABLE 1
#include <fiu-control.h>
#include <fiu.h>

#include "VersionDocument.h"
#include "platform/AtomicFile.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int g_hits = 0;

int countAndFail(const char*, int*, void**, unsigned int*) {
    ++g_hits;
    return 1;
}

int usage() {
    std::fprintf(stderr, "usage: SaveProbe save <point|none> <errno> <once|always> <target> <content-file>\n"
                         "       SaveProbe loop <target> <first-version>\n");
    return 2;
}

int saveOnce(char** argv) {
    const char* point = argv[2];
    const long error = std::strtol(argv[3], nullptr, 10);
    const bool once = std::strcmp(argv[4], "once") == 0;
    const QString target = QFile::decodeName(argv[5]);
    QFile source(QFile::decodeName(argv[6]));
    if (!source.open(QIODevice::ReadOnly)) return usage();
    const QByteArray content = source.readAll();

    const bool armed = std::strcmp(point, "none") != 0;
    fiu_init(0);
    // Armed only around the save, so start-up and reading the content above are not affected.
    // errno 0 lets the wrapper choose (it also means "no errno" for the reduce points).
    if (armed && fiu_enable_external(point, 1, error ? reinterpret_cast<void*>(error) : nullptr, once ? FIU_ONETIME : 0,
                                     countAndFail) != 0) {
        std::fprintf(stderr, "cannot arm %s\n", point);
        return 2;
    }
    const quillo::WriteResult result = quillo::writeFileWithRetries(target, content);
    if (armed) fiu_disable(point);

    std::printf("hits=%d\n", g_hits);
    if (!result.ok) std::fprintf(stderr, "%s\n", result.error.toUtf8().constData());
    std::fflush(stdout);
    return result.ok ? 0 : 3;
}

int saveForever(char** argv) {
    const QString target = QFile::decodeName(argv[2]);
    for (int version = std::atoi(argv[3]);; ++version) {
        const quillo::WriteResult result = quillo::writeFileWithRetries(target, quillo::test::versionDocument(version));
        if (!result.ok) {
            std::fprintf(stderr, "%s\n", result.error.toUtf8().constData());
            return 3;
        }
        std::printf("saved %d\n", version);
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::strcmp(argv[1], "save") == 0) return saveOnce(argv);
    if (argc == 4 && std::strcmp(argv[1], "loop") == 0) return saveForever(argv);
    return usage();
}
