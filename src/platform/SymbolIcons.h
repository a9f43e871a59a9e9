#pragma once

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

// Symbol images by symbol name ("bookmark.fill", "gearshape"), drawn from the SVGs
// built into the application. Only names in the icon map have an image: any other
// text, the empty name included, gives a null icon or pixmap. A name is only ever a
// key of that map, never part of a path, because names come from the user's file.
namespace SymbolIcons {

bool exists(const QString &name);
// Every name the map knows, in its order.
const QStringList &names();

// The symbol at size × size device-independent pixels, filled with `tint` (the SVG's
// own alpha kept). Cached; main thread only, like all drawing.
QPixmap pixmap(const QString &name, int size, const QColor &tint, qreal devicePixelRatio = 1.0);

// An icon that draws the symbol at whatever size it is asked for, when it is drawn.
// Without a tint it follows the application palette at that moment: the text colour,
// the disabled text colour for a disabled entry, the highlighted text colour when
// selected. That is what menus want. Copies of the returned icon are cheap.
QIcon icon(const QString &name, const QColor &tint = QColor());

// As icon() without a tint, for menu entries: a highlighted entry (which menus draw
// in the Active mode) takes the highlighted text colour, like its title.
QIcon menuIcon(const QString &name);

// The symbol's name when `icon` is one of menuIcon() or icon() without a tint (or a
// copy of one), which take the palette's colours; empty for any other icon.
QString paletteSymbol(const QIcon &icon);

// The symbol as a PNG in SymbolDrawing::hostMenuGrey at SymbolDrawing::hostMenuSize
// pixels, for a menu a tray host draws in colours of its own: drawn
// when the application was built, so a host's first read at start draws nothing.
// Empty for a name the map does not know.
QByteArray hostMenuImage(const QString &name);

} // namespace SymbolIcons
