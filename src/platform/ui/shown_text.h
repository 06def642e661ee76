#pragma once
// Texts from the image as the lists, the tree and the fields show them: on
// one line, every byte visible (pe::ShownText's escapes). Copy takes a
// cell's text as it is in the image, under kRawTextRole.

#include <QString>
#include <string_view>

namespace korvane::platform {

// The role under which a list or tree model gives a cell's or item's text
// as it is in the image; a model without it is copied as it is shown.
inline constexpr int kRawTextRole = Qt::UserRole + 1;

// 8-bit bytes from the image as shown, one Latin-1 character a byte.
QString ShownLatin1(std::string_view bytes);
// The same for a text that holds them already as Latin-1 characters.
QString Shown(const QString& latin1);

}  // namespace korvane::platform
