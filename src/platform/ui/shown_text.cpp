#include "platform/ui/shown_text.h"

#include <algorithm>

#include "pe/shown_text.h"

namespace korvane::platform {

QString ShownLatin1(std::string_view bytes) {
    if (pe::ShownAsItIs(bytes)) return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const std::string shown = pe::ShownText(bytes);
    return QString::fromLatin1(shown.data(), static_cast<qsizetype>(shown.size()));
}

QString Shown(const QString& latin1) {
    // Characters past Latin-1 are not bytes of the image: they stay as they are.
    const auto escaped = [](QChar c) {
        return c.unicode() < 0x100 && pe::EscapedWhenShown(static_cast<unsigned char>(c.unicode()));
    };
    if (std::none_of(latin1.begin(), latin1.end(), escaped)) return latin1;
    QString out;
    out.reserve(latin1.size() + 16);
    for (const QChar c : latin1) {
        if (!escaped(c)) {
            out += c;
            continue;
        }
        const std::string e = pe::ShownText(std::string(1, static_cast<char>(c.unicode())));
        out += QLatin1String(e.data(), static_cast<qsizetype>(e.size()));
    }
    return out;
}

}  // namespace korvane::platform
