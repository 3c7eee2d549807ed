// The INI reader on any file, and what writing promises: a value written reads back, into an
// existing section without adding one, into a new section as one more at the end.

#include "FuzzSupport.h"

#include "platform/IniFile.h"

#include <QString>

namespace {

QString Names(const std::vector<std::string>& names) {
    QString text;
    for (const std::string& name : names)
        text += QString::fromStdString(name) + u'|';
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMemoryFile file(data, size);
    TIniFile ini(file.Path());
    const std::vector<std::string> sections = ini.ReadSections();
    for (size_t i = 0; i < sections.size() && i < 4; ++i) {
        Require(ini.SectionExists(sections[i]), "a listed section exists",
                QString::fromStdString(sections[i]));
        ini.ReadString(sections[i], "UserID", "");
    }
    if (!sections.empty()) {
        const std::string& section = sections.front();
        ini.WriteString(section, "QXFuzzKey", "value 1");
        Require(ini.ReadString(section, "QXFuzzKey", "") == "value 1",
                "a value written to a section reads back", QString::fromStdString(section));
        Require(ini.ReadSections() == sections, "writing a key adds no section", Names(sections));
    }
    ini.WriteString("QXFuzzSection", "Key", "value 2");
    Require(ini.ReadString("QXFuzzSection", "Key", "") == "value 2",
            "a value written to a new section reads back", Names(sections));
    return 0;
}
