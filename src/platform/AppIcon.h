#pragma once

#include <QIcon>
#include <QString>

// The application's own icons as the desktop finds them: installed beside the
// executable in share/icons (an icon theme folder of our own, hicolor layout) under
// the bundle identifier, plus a symbolic variant a tray host recolours to suit its
// panel.
namespace AppIcon {

// "<bundle id>": the colour icon of the desktop entry and the notifications.
QString name();
// "<bundle id>-symbolic": the tray's icon, a single-colour glyph.
QString symbolicName();
// The icon theme folder installed with the application (<prefix>/share/icons), or
// empty when it is not there.
QString themeFolder();
// The scalable icon `iconName` of that folder, or empty when it is not installed.
QString installedFile(const QString &iconName);
// What a notification names as its application icon: the installed icon file as a
// file: URL when it is there, else the icon name for the desktop's theme.
QString notificationIcon();

// The colour icon itself, built into the program: the windows' icon, as launchers
// show the application.
QIcon image();

// The symbol the tray shows (SymbolIcons), "bookmark.fill".
QString traySymbol();

// `glyph` drawn light with a dark outline, at the tray's usual sizes
// (PanelDrawing::sizes), so it stands out on light and dark panels alike. For the
// tray symbol in the palette's colours (SymbolIcons::icon(traySymbol())) these are
// the images the build drew; any other glyph is drawn now (drawPanelImage).
QIcon panelImage(const QIcon &glyph);
QIcon drawPanelImage(const QIcon &glyph);

} // namespace AppIcon
