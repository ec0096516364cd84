#include "console/locale.h"

#include <cctype>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>
#include <string>
#include <strings.h>

namespace korv::console {

namespace {

// The locale the environment names for characters, as setlocale would pick it.
std::string localeName() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* value = std::getenv(variable); value && *value) return value;
    return "C";
}

}  // namespace

bool localeIsUtf8() {
    // A name that says UTF-8 says what the terminal sends, whether or not
    // the locale is installed here (or can be loaded: a program linked
    // statically, as korvscrn is, loads none but C).
    std::string name = localeName();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name.find("utf-8") != std::string::npos || name.find("utf8") != std::string::npos) return true;
    locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) return false;
    const char* codeset = ::nl_langinfo_l(CODESET, locale);
    bool utf8 = codeset && (::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "utf8") == 0);
    ::freelocale(locale);
    return utf8;
}

}  // namespace korv::console
