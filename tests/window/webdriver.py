"""A small W3C WebDriver client (Python standard library only)."""
import base64
import json
import urllib.error
import urllib.request


class WebDriverError(Exception):
    pass


# WebKit answers a screenshot of a view painted on the CPU only after the
# view's next painted frame, and an idle page may paint none for a long time
# (after a first screenshot and a second of quiet, none at all). While a
# screenshot is taken, a dot of one pixel, all but transparent and outside
# the page's own elements, changes on every frame, so that one is painted.
_KEEP_PAINTING_JS = """
const [on] = arguments;
let dot = document.getElementById('__webdriver_paint');
if (!on) {
  window.__webdriverPaint = false;
  dot?.remove();
  return true;
}
if (!dot) {
  dot = document.createElement('div');
  dot.id = '__webdriver_paint';
  dot.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;opacity:0.01;pointer-events:none';
  document.documentElement.appendChild(dot);
}
window.__webdriverPaint = true;
let n = 0;
const step = () => {
  if (!window.__webdriverPaint) return;
  dot.style.background = n++ % 2 ? '#000' : '#fff';
  requestAnimationFrame(step);
};
requestAnimationFrame(step);
return true;
"""


def _request(base, method, path, body=None, timeout=60):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(base + path, data=data, method=method,
                                 headers={"Content-Type": "application/json; charset=utf-8"})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as resp:
            payload = json.loads(resp.read() or b"{}")
    except urllib.error.HTTPError as err:
        try:
            value = json.loads(err.read()).get("value", {})
        except ValueError:
            value = {}
        raise WebDriverError(f"{method} {path}: HTTP {err.code}: {value.get('error')}: "
                             f"{value.get('message')}") from None
    return payload.get("value")


class Session:
    def __init__(self, base, session_id):
        self._base = base
        self.id = session_id

    def _call(self, method, path, body=None, timeout=60):
        return _request(self._base, method, f"/session/{self.id}{path}", body, timeout)

    def execute(self, script, *args):
        return self._call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=60):
        return self._call("POST", "/execute/async", {"script": script, "args": list(args)},
                          timeout=timeout + 5)

    def set_script_timeout(self, seconds):
        self._call("POST", "/timeouts", {"script": int(seconds * 1000)})

    def title(self):
        return self._call("GET", "/title")

    def url(self):
        return self._call("GET", "/url")

    def window_rect(self):
        return self._call("GET", "/window/rect")

    def screenshot_png(self):
        self.execute(_KEEP_PAINTING_JS, True)
        try:
            return base64.b64decode(self._call("GET", "/screenshot"))
        finally:
            self.execute(_KEEP_PAINTING_JS, False)

    def delete(self):
        try:
            self._call("DELETE", "", timeout=15)
        except (WebDriverError, OSError):
            pass


class WebDriver:
    def __init__(self, base_url):
        self._base = base_url

    def ready(self):
        try:
            return bool(_request(self._base, "GET", "/status", timeout=2).get("ready"))
        except (WebDriverError, OSError, ValueError):
            return False

    def new_session(self, binary, args):
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": list(args)}}}}
        value = _request(self._base, "POST", "/session", caps, timeout=60)
        return Session(self._base, value["sessionId"])
