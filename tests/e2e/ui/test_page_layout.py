"""The page in the real window at every zoom and in every language it ships: each state of the
page reflows inside the fixed window with nothing cut off and passes axe-core's rules inside
the real web view; the keyboard's way back from the close question; the language taken from
the system. Screenshots go to artifacts/ui/layout/.

WebKitGTK applies both the text scale (GNOME's setting becomes the screen's Xft.dpi, 96 times
the factor) and GDK_DPI_SCALE as a zoom of the whole page, as WebView2's Ctrl+plus does: at 2.0
the page has 260 x 177 CSS pixels. Each is tested on its own. The page is put into each state through its step machine's own update (the state the
view draws), in a program whose product never starts on its own."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "support"))

from e2e import ARTIFACTS, BUILD_DIR, REPO_DIR, AppFolder, Desktop, WebDriver  # noqa: E402

SHOTS = os.path.join(ARTIFACTS, "ui", "layout")
AXE = os.path.join(REPO_DIR, "tools", "page-tools", "node_modules", "axe-core", "axe.min.js")
SCALES = ("1", "1.25", "1.5", "1.75", "2")
PRODUCT = {"productName": "Vornhal Studio Demo", "url": "http://127.0.0.1:9/VornhalStudioDemo.zip",
           "archive_name": "VornhalStudioDemo.zip", "sha256": "ab" * 32, "autoStart": False}
LONG_ENTRY = "Vornhal Studio Demo/resources/app/node_modules/@vornhal/renderer-support/dist/esm/index.js"

# Each state as the step machine holds it (failures through its own fail, so their sentences
# are its own).
STATES = {
    "ready": {"state": {}},
    "check": {"state": {"step": "check", "phase": "working"}},
    "connecting": {"state": {"step": "download", "phase": "working"}},
    "download": {"state": {"step": "download", "phase": "working", "progress": {
        "done": 123456789, "total": 987654321, "rate": 2345678, "secondsLeft": 3725, "file": ""}}},
    "stalled": {"state": {"step": "download", "phase": "working", "stalled": True, "stalledSeconds": 45,
                          "progress": {"done": 5 << 20, "total": None, "rate": None, "secondsLeft": None, "file": ""}}},
    "retry-wait": {"state": {"step": "download", "phase": "working",
                             "retryNotice": "The server's name cannot be found; trying again in 32 s (attempt 5 of 20)",
                             "progress": {"done": 5 << 20, "total": 9 << 20, "rate": None, "secondsLeft": None, "file": ""}}},
    "extract": {"state": {"step": "extract", "phase": "working", "progress": {
        "done": 70 << 20, "total": 253 << 20, "rate": 150 << 20, "secondsLeft": 2, "file": LONG_ENTRY}}},
    "cancelling": {"state": {"step": "download", "phase": "cancelling", "progress": {
        "done": 1 << 20, "total": 9 << 20, "rate": None, "secondsLeft": None, "file": ""}}},
    "install": {"state": {"step": "install", "phase": "working"}},
    "done": {"state": {"step": "done", "phase": "finished", "exitCode": 3010, "restart": True}},
    "failed": {"fail": ["download", 23, "SHA-256 of VornhalStudioDemo.zip is " + "0123456789abcdef" * 4
                        + ", the product settings want " + "f" * 64],
               "openDetails": True,
               "state": {"report": "failed"}},
    "failed-install": {"fail": ["install", 1603, "Installer exit code 1603"]},
    "close-question": {"state": {"step": "download", "phase": "working", "confirmingClose": True, "progress": {
        "done": 1 << 20, "total": 9 << 20, "rate": None, "secondsLeft": None, "file": ""}}},
    "closing": {"state": {"step": "download", "phase": "working", "closing": True, "closeNowOffered": True}},
    "developer-log": {"state": {"devMode": True, "logOpen": True, "logEntries": [
        {"timestamp": "2027-01-03 09:30:05.123", "level": "INFO", "category": "UI",
         "message": "Download started: VornhalStudioDemo.zip " + "x" * 120}] * 30}},
}

SET_STATE = """
const [name, pageState] = arguments;
const road = window.productDownloader;
window.initialState = window.initialState || { ...road.state, ready: true };
road.update({ ...window.initialState });
if (pageState.fail) road.fail(...pageState.fail);
road.update(pageState.state || {});
if (pageState.openDetails) document.getElementById('details').open = true;
return road.state.phase;
"""

FRAMES = ("const done = arguments[arguments.length - 1];"
          "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")

# Everything a person reads or presses in the top layer must be inside the window and inside
# every box around it (or where a scrolling box can scroll to), and not cut inside itself; what
# scrolls shows at least two lines at a time.
LAYOUT_CHECK = r"""
const problems = [];
const name = (el) => el.id ? '#' + el.id : el.tagName.toLowerCase() + '.' + el.className + ' "' + el.textContent.trim().slice(0, 30) + '"';
const tiny = (el) => { const r = el.getBoundingClientRect(); return r.width <= 1 && r.height <= 1; };
const readOutOnly = (el) => { for (let a = el; a; a = a.parentElement) if (tiny(a)) return true; return false; };
const shown = (el) => el.getClientRects().length > 0 && !el.closest('.sr-only')
  && !(el.tagName !== 'SUMMARY' && el.closest('details:not([open])'));
const layers = [...document.querySelectorAll('.overlay, .log-view')].filter(shown);
const layer = layers.length ? layers[layers.length - 1] : document.getElementById('app');
const scrolls = (value) => value === 'auto' || value === 'scroll';
const lines = (el) => { const s = getComputedStyle(el); return parseFloat(s.lineHeight) || parseFloat(s.fontSize) * 1.2; };
for (const el of layer.querySelectorAll('h1, h2, p, summary, pre, button, li, .step-name, .panel')) {
  if (!shown(el) || (layer.id === 'app' && el.closest('.overlay, .log-view'))) continue;
  if (readOutOnly(el)) continue;
  let box = el.getBoundingClientRect();
  const style = getComputedStyle(el);
  if (el.scrollWidth > el.clientWidth + 1 && !scrolls(style.overflowX) && el.clientWidth > 0) problems.push(`${name(el)} cuts its text across`);
  if (el.scrollHeight > el.clientHeight + 1 && !scrolls(style.overflowY) && el.clientHeight > 0) problems.push(`${name(el)} cuts its text down`);
  if (scrolls(style.overflowY) && el.scrollHeight > el.clientHeight + 1 && el.clientHeight < 2 * lines(el) - 1) {
    problems.push(`${name(el)} scrolls in a box of ${el.clientHeight} px, less than two lines`);
  }
  for (let a = el.parentElement; a && a !== document.documentElement; a = a.parentElement) {
    const s = getComputedStyle(a);
    const r = a.getBoundingClientRect();
    const how = s.overflowX === 'visible' && s.overflowY === 'visible' ? 'sticks out of' : 'is cut by';
    if (box.left < r.left - 1 || box.right > r.right + 1) problems.push(`${name(el)} ${how} ${name(a)} at the side`);
    if (scrolls(s.overflowY)) {
      const top = box.top - r.top + a.scrollTop;
      if (top < -1 || top + box.height > a.scrollHeight + 1) problems.push(`${name(el)} lies where ${name(a)} cannot scroll`);
      box = r;  // from here on the scrolling box is what must be in view
    } else if (box.top < r.top - 1 || box.bottom > r.bottom + 1) {
      problems.push(`${name(el)} ${how} ${name(a)}`);
    }
  }
  if (box.left < -1 || box.right > innerWidth + 1 || box.top < -1 || box.bottom > innerHeight + 1) problems.push(`${name(el)} leaves the window`);
}
for (const button of layer.querySelectorAll('button')) {
  if (!shown(button)) continue;
  const r = button.getBoundingClientRect();
  if (r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight) { problems.push(`${name(button)} is out of view`); continue; }
  const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  if (!hit || !button.contains(hit)) problems.push(`${name(button)} is covered by ${hit && name(hit)}`);
}
if (layer.id === 'app' && shown(document.getElementById('panel'))) {
  const panel = document.getElementById('panel').getBoundingClientRect();
  const headline = document.getElementById('headline').getBoundingClientRect();
  const line = lines(document.getElementById('headline'));
  // The message opens at its headline: the first line of it is in view, the rest scrolls in.
  if (headline.top < panel.top || headline.top + Math.min(line, headline.height) > panel.bottom + 1) {
    problems.push(`the headline's first line is not in view (${headline.top}-${headline.bottom} in ${panel.top}-${panel.bottom})`);
  }
}
const root = document.documentElement;
if (root.scrollWidth > innerWidth + 1 || root.scrollHeight > innerHeight + 1) problems.push('the document is larger than the window');
return problems;
"""

AXE_RUN = """
const done = arguments[arguments.length - 1];
axe.run(document, { resultTypes: ['violations'] }).then(
  (results) => done(results.violations.map((v) => v.id + ': ' + v.help + ' - ' +
    v.nodes.map((n) => n.target.join(' ') + ' (' + n.failureSummary.replace(/\\s+/g, ' ') + ')').join('; '))),
  (error) => done(['axe failed: ' + error]));
"""


def pseudo_rtl_language():
    """A right-to-left pseudo-language: the English texts inside right-to-left embeddings,
    as one more language file (the way a product team adds one)."""
    return ("import english from './en.js';\n"
            "const texts = {};\n"
            "const wrap = (text) => '\\u202b' + text + '\\u202c';\n"
            "for (const [key, text] of Object.entries(english.texts)) {\n"
            "  texts[key] = typeof text === 'string' ? wrap(text)\n"
            "    : Object.fromEntries(Object.entries(text).map(([form, value]) => [form, wrap(value)]));\n"
            "}\n"
            "export default { lang: 'ar-XB', dir: 'rtl', texts };\n")


class PageLayoutTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(AXE):
            raise RuntimeError(f"{AXE} is missing: tools/setup installs it (tools/install-page-tools)")
        with open(AXE, encoding="utf-8") as f:
            cls.axe_source = f.read()
        # The web process takes its languages from the locale; these are made for the test.
        cls.locales = tempfile.mkdtemp(prefix="vrh-locales-")
        for source, made in (("en_US", "en_US"), ("de_DE", "de_DE"), ("ar_SA", "ar_XB")):
            subprocess.run(["localedef", "-i", source, "-f", "UTF-8", os.path.join(cls.locales, made + ".UTF-8")],
                           check=True, capture_output=True)
        cls.desktop = Desktop().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.desktop.__exit__(None, None, None)
        subprocess.run(["rm", "-rf", cls.locales], check=False)

    def open_page(self, locale, scale="1", text_scale="1"):
        folder = AppFolder(ui_dir=os.path.join(BUILD_DIR, "UI"), files={
            "product.json": json.dumps(PRODUCT), "lang/ar-XB.js": pseudo_rtl_language()})
        self.addCleanup(folder.cleanup)
        # Read by the program at its start, as GTK reads GNOME's text scale.
        subprocess.run(["xrdb", "-load"], input=f"Xft.dpi: {round(96 * float(text_scale))}\n", text=True,
                       env=dict(os.environ, **self.desktop.env), check=True, timeout=30)
        app = folder.start(self.desktop, automation=True, env={
            "GDK_DPI_SCALE": scale, "LOCPATH": self.locales, "LC_ALL": locale + ".UTF-8"})
        page = WebDriver(app)
        self.addCleanup(page.close)
        page.wait_for("return !!window.productDownloader && window.productDownloader.state.ready;")
        self.app = app
        return page

    def set_state(self, page, name):
        page.execute(SET_STATE, name, STATES[name])
        page.execute_async(FRAMES)

    def shot(self, page, name):
        os.makedirs(SHOTS, exist_ok=True)
        with open(os.path.join(SHOTS, name + ".png"), "wb") as f:
            f.write(page.screenshot_png())

    def check_every_state(self, locale, scale, text_scale="1", with_axe=True):
        page = self.open_page(locale, scale, text_scale)
        if with_axe:
            page.execute(self.axe_source + "\nreturn typeof axe;")
        problems = []
        for name in STATES:
            self.set_state(page, name)
            problems += [f"{name}: {p}" for p in page.execute(LAYOUT_CHECK)]
            if with_axe:
                problems += [f"{name}: axe {v}" for v in page.execute_async(AXE_RUN)]
            self.shot(page, f"{locale}-{scale}{'' if text_scale == '1' else '-text-' + text_scale}-{name}")
        return page, problems

    def test_every_state_fits_at_every_zoom_and_text_scale_in_english_and_german(self):
        runs = [(scale, "1") for scale in SCALES] + [("1", scale) for scale in SCALES[1:]]
        for locale in ("en_US", "de_DE"):
            for scale, text_scale in runs:
                with self.subTest(locale=locale, zoom=scale, text_scale=text_scale):
                    page, problems = self.check_every_state(locale, scale, text_scale)
                    self.assertEqual(problems, [])
                    expected = {"en_US": ("en", "Install"), "de_DE": ("de", "Installieren")}[locale]
                    self.assertEqual(page.execute(
                        "return [document.documentElement.lang, document.getElementById('btn-start').textContent];"),
                        list(expected))
                    # The program's English notice of a wait, in the page's language.
                    self.set_state(page, "retry-wait")
                    self.assertEqual(page.execute("return document.getElementById('subline').textContent;"), {
                        "en_US": STATES["retry-wait"]["state"]["retryNotice"],
                        "de_DE": "Der Name des Servers wurde nicht gefunden; neuer Versuch in 32 s (Versuch 5 von 20)",
                    }[locale])
                    width = page.execute("return innerWidth;")
                    self.assertAlmostEqual(width, 520 / float(scale) / float(text_scale), delta=2,
                                           msg="the scale zooms the page")

    def test_right_to_left_language_mirrors_the_page(self):
        for scale in ("1", "2"):
            with self.subTest(scale=scale):
                page, problems = self.check_every_state("ar_XB", scale)
                self.assertEqual(problems, [])
                self.set_state(page, "failed")
                layout = page.execute("""
                    const at = (id) => document.getElementById(id).getBoundingClientRect();
                    const steps = [...document.querySelectorAll('#steps li')].map((li) => li.getBoundingClientRect().left);
                    return {lang: document.documentElement.lang, dir: document.documentElement.dir,
                            retry: at('btn-retry').left, close: at('btn-close').left,
                            sameRow: at('btn-retry').top === at('btn-close').top,
                            stepsRightToLeft: steps.every((x, i) => i === 0 || x < steps[i - 1])};""")
                self.assertEqual((layout["lang"], layout["dir"]), ("ar-XB", "rtl"))
                self.assertTrue(layout["stepsRightToLeft"], "the first step stands at the right")
                if layout["sameRow"]:
                    self.assertLess(layout["retry"], layout["close"], "the main button ends the row at the left")

    def test_escape_gives_the_focus_back(self):
        page = self.open_page("en_US")
        self.set_state(page, "download")
        for opener, expected in (("btn-cancel", "btn-cancel"), (None, "panel")):
            with self.subTest(opener=opener):
                page.execute("document.activeElement.blur();"
                             "if (arguments[0]) document.getElementById(arguments[0]).focus(); return true;", opener)
                # The window's own close button asks the page, which asks the user.
                self.desktop.run("xdotool", "mousemove", "1", "1")
                self.app.click_close_button()
                page.wait_for("return window.productDownloader.state.confirmingClose;")
                self.assertEqual(page.execute("return document.activeElement.id;"), "btn-keep")
                self.press_escape(page)
                page.wait_for("return !window.productDownloader.state.confirmingClose;")
                self.assertEqual(page.execute("return document.activeElement.id;"), expected)
        self.assertTrue(self.app.alive())

        # The developer log covers the page and takes the focus; Escape gives it back to its button.
        page.execute("window.productDownloader.update({ devMode: true }); return true;")
        page.execute("document.getElementById('btn-log').click(); return true;")
        page.wait_for("return document.activeElement.id === 'log-text';")
        self.assertTrue(page.execute("return document.getElementById('main').inert;"), "the page behind is inert")
        self.press_escape(page)
        page.wait_for("return document.activeElement.id === 'btn-log';")
        self.assertFalse(page.execute("return document.getElementById('main').inert;"))

    def press_escape(self, page):
        page._request("POST", f"/session/{page.session}/actions", {"actions": [{
            "type": "key", "id": "keyboard",
            "actions": [{"type": "keyDown", "value": "\ue00c"}, {"type": "keyUp", "value": "\ue00c"}]}]})

    def test_step_states_are_said_in_words(self):
        page = self.open_page("de_DE")
        self.set_state(page, "failed-install")
        said = page.execute("return [...document.querySelectorAll('#steps li')].map((li) => li.textContent.trim());")
        self.assertEqual(said, ["Prüfen erledigt", "Herunterladen erledigt", "Entpacken erledigt",
                                "Installieren fehlgeschlagen", "Fertig noch nicht begonnen"])
        self.assertEqual(page.execute("return document.querySelector('[aria-current=step]').dataset.step;"), "install")


if __name__ == "__main__":
    unittest.main()
