// GNOME 45 and later: the extension is an ES module whose default export is the Extension class.
import Clutter from 'gi://Clutter';
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Shell from 'gi://Shell';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import { Extension } from 'resource:///org/gnome/shell/extensions/extension.js';

export default class extends Extension {
    enable() {
        this._deskTest = new DeskTestService();
        this._deskTest.enable();
    }

    disable() {
        this._deskTest.disable();
        this._deskTest = null;
    }
}
