// The end-to-end tests' view into GNOME Shell: window states as the shell keeps them, screenshots
// of an area of the stage, keys typed through a virtual keyboard, and whether a window failed to
// answer the shell's alive check. Exported on the shell's own session-bus connection at
// /org/tavimo/DeskTest, called with destination org.gnome.Shell.
//
// The body common to every GNOME: the driver puts the prelude of the shell's extension format in
// front of it (before-45.js or since-45.js), which brings Clutter, Gio, GLib, Shell and Main and
// enables and disables a DeskTestService.

const KEY_GAP_MS = 40;

const INTERFACE = `
<node>
  <interface name="org.tavimo.DeskTest">
    <method name="Ready"><arg type="b" direction="out"/></method>
    <method name="Monitors"><arg type="s" direction="out"/></method>
    <method name="Windows"><arg type="s" direction="out"/></method>
    <method name="Keys"><arg type="as" direction="in"/></method>
    <method name="Type"><arg type="s" direction="in"/></method>
    <method name="Shot">
      <arg type="i" direction="in"/><arg type="i" direction="in"/>
      <arg type="i" direction="in"/><arg type="i" direction="in"/>
      <arg type="s" direction="in"/><arg type="b" direction="out"/>
    </method>
    <method name="CheckAlive"><arg type="s" direction="in"/><arg type="b" direction="out"/></method>
    <method name="NotResponding"><arg type="s" direction="out"/></method>
  </interface>
</node>`;

function visibleWindows() {
    return global.get_window_actors()
        .map(actor => actor.meta_window)
        .filter(window => window && window.showing_on_its_workspace() && !window.minimized);
}

function rectText(rect) {
    return `${rect.x} ${rect.y} ${rect.width} ${rect.height}`;
}

// Key events sent a tick after another with a short gap, as a typist makes them; a tick is a list
// of [keyval, pressed] sent at once. done() once all are sent.
function sendTicks(device, ticks, done) {
    let index = 0;
    const sendNext = () => {
        if (index >= ticks.length) {
            done();
            return GLib.SOURCE_REMOVE;
        }
        let now = GLib.get_monotonic_time();
        for (const [keyval, pressed] of ticks[index++]) {
            device.notify_keyval(now, keyval, pressed ? Clutter.KeyState.PRESSED : Clutter.KeyState.RELEASED);
            now += 1000;
        }
        return GLib.SOURCE_CONTINUE;
    };
    if (sendNext() === GLib.SOURCE_CONTINUE)
        GLib.timeout_add(GLib.PRIORITY_DEFAULT, KEY_GAP_MS, sendNext);
}

// Each key pressed and released in one tick.
function keyTicks(keyvals) {
    return keyvals.map(keyval => [[keyval, true], [keyval, false]]);
}

// Text typed with Shift held down a tick before a capital letter and let go a tick after it, as a
// typist does. Left to mutter, which presses Shift in the same instant as the letter, the Shift is
// lost on GNOME 48 while a window's pop-up (a folder chooser's completion list) has the keyboard.
function textTicks(text) {
    const ticks = [];
    for (const c of text) {
        const keyval = Clutter.unicode_to_keysym(c.codePointAt(0));
        const capital = c !== c.toLowerCase();
        if (capital)
            ticks.push([[Clutter.KEY_Shift_L, true]]);
        ticks.push([[keyval, true], [keyval, false]]);
        if (capital)
            ticks.push([[Clutter.KEY_Shift_L, false]]);
    }
    return ticks;
}

class DeskTest {
    constructor() {
        this._notResponding = new Set();
        this._aliveHandlers = new Map();
        const seat = Clutter.get_default_backend().get_default_seat();
        this._keyboard = seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
    }

    // Startup done and the overview, which GNOME opens at login, closed again: a user starting
    // a program from the overview closes it too.
    Ready() {
        if (Main.layoutManager._startingUp)
            return false;
        if (Main.overview.visible || Main.overview.animationInProgress) {
            Main.overview.hide();
            return false;
        }
        return true;
    }

    // One line per monitor in the shell's order: its rect, primary (1/0).
    Monitors() {
        const primary = global.display.get_primary_monitor();
        const lines = [];
        for (let i = 0; i < global.display.get_n_monitors(); i++)
            lines.push(`${rectText(global.display.get_monitor_geometry(i))} ${i === primary ? 1 : 0}`);
        return lines.join('\n');
    }

    // One line per visible window: title, its monitor's rect, full screen (1/0), frame rect,
    // focused (1/0), tab-separated.
    Windows() {
        const focus = global.display.focus_window;
        return visibleWindows().map(window => {
            this._watchAlive(window);
            const monitor = global.display.get_monitor_geometry(window.get_monitor());
            return [
                window.get_title() ?? '',
                rectText(monitor),
                window.is_fullscreen() ? 1 : 0,
                rectText(window.get_frame_rect()),
                window === focus ? 1 : 0,
            ].join('\t');
        }).join('\n');
    }

    KeysAsync([names], invocation) {
        const keyvals = names.map(name => Clutter[`KEY_${name}`]);
        if (keyvals.some(keyval => keyval === undefined)) {
            invocation.return_error_literal(Gio.DBusError, Gio.DBusError.INVALID_ARGS, `unknown key in ${names}`);
            return;
        }
        sendTicks(this._keyboard, keyTicks(keyvals), () => invocation.return_value(null));
    }

    TypeAsync([text], invocation) {
        sendTicks(this._keyboard, textTicks(text), () => invocation.return_value(null));
    }

    ShotAsync([x, y, width, height, path], invocation) {
        const reply = ok => invocation.return_value(new GLib.Variant('(b)', [ok]));
        let stream;
        try {
            stream = Gio.File.new_for_path(path).replace(null, false, Gio.FileCreateFlags.NONE, null);
        } catch (e) {
            reply(false);
            return;
        }
        new Shell.Screenshot().screenshot_area(x, y, width, height, stream, (shooter, result) => {
            let ok = false;
            try {
                ok = shooter.screenshot_area_finish(result)[0];
            } catch (e) {
                ok = false;
            }
            stream.close(null);
            reply(ok);
        });
    }

    // Sends the window the shell's alive check (a ping it must answer within
    // check-alive-timeout); false when there is no such window.
    CheckAlive(title) {
        const window = visibleWindows().find(w => w.get_title() === title);
        if (!window)
            return false;
        this._watchAlive(window);
        window.check_alive(global.display.get_current_time_roundtrip());
        return true;
    }

    // The titles of the windows the shell has found not answering since it started, one a line.
    NotResponding() {
        return [...this._notResponding].join('\n');
    }

    _watchAlive(window) {
        if (this._aliveHandlers.has(window))
            return;
        const handler = window.connect('notify::is-alive', () => {
            if (!window.is_alive)
                this._notResponding.add(window.get_title() ?? '');
        });
        this._aliveHandlers.set(window, handler);
        window.connect('unmanaged', () => this._aliveHandlers.delete(window));
    }

    destroy() {
        for (const [window, handler] of this._aliveHandlers)
            window.disconnect(handler);
        this._aliveHandlers.clear();
        this._keyboard = null;
    }
}

class DeskTestService {
    enable() {
        this._deskTest = new DeskTest();
        this._windowCreated = global.display.connect('window-created',
            (display, window) => this._deskTest._watchAlive(window));
        this._exported = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this._deskTest);
        this._exported.export(Gio.DBus.session, '/org/tavimo/DeskTest');
    }

    disable() {
        this._exported.unexport();
        global.display.disconnect(this._windowCreated);
        this._deskTest.destroy();
        this._exported = null;
        this._deskTest = null;
    }
}
