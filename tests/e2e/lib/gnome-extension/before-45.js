// GNOME 44 and older: the extension is a script with the shell's imports, and init() hands over
// the object to enable.
/* exported init */
const { Clutter, Gio, GLib, Shell } = imports.gi;
const Main = imports.ui.main;

function init() {
    return new DeskTestService();
}
