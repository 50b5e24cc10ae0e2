/*
 * Keeps the front page's HTML, style sheet and script in memory as raw string literals and hands
 * them out by exact path. The script first asks /styles.json for the served styles and fills the
 * style list. After that, or when that request fails, it draws the avatar and fills the grid. Each
 * change to a control redraws the preview, the URL, the HTML and template snippets and the
 * download links, and asks /avatar/NAME.json for the picks it lists. Changing the style also draws
 * a new grid.
 */
#include "serve/front_page.h"

// The markup has no inline script or style and only links /page.css and /page.js, because the
// policy in front_page.h makes the browser refuse any inline block. Every id here is one the
// script looks up with element(id), so renaming one on either side leaves that control dead. The
// size bounds of 1 to 2048 and the radius bounds of 0 to 50 percent only limit the controls; the
// server checks the query it receives against its own maximum.
static const char *PAGE = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>VORMIKx64 avatars</title>
<link rel="stylesheet" href="/page.css">
<script src="/page.js" defer></script>
</head>
<body>
<div id="preview"><img id="avatar" width="256" height="256" alt=""></div>
<main>
  <p><label>Name <input id="name" maxlength="256" autocomplete="off"></label></p>
  <p id="about">Avatar of <strong id="shown"></strong>: <span id="picks"></span></p>
  <fieldset>
    <legend>Size and options</legend>
    <label>Style <select id="style"></select></label>
    <label>Size <input id="size" type="number" min="1" max="2048" value="256"> px</label>
    <label><input id="filled" type="checkbox"> Background <input id="background" type="color" value="#ffffff"></label>
    <label>Corners <input id="radius" type="range" min="0" max="50" value="0"> <output id="radiusShown">0</output> %</label>
  </fieldset>
  <p>The avatar's URL <button data-copy="url">Copy</button><code id="url"></code></p>
  <p>HTML <button data-copy="html">Copy</button><code id="html"></code></p>
  <p>Template for a Gravatar-style app setting (GitLab's gravatar_plain_url; other apps' settings are in docs/apps.md)
    <button data-copy="template">Copy</button><code id="template"></code></p>
  <p>Download: <a id="png" download>PNG</a> · <a id="webp" download>WebP</a> · <a id="svg" download>SVG</a></p>
  <button id="more">Another 24</button>
  <div id="grid"></div>
</main>
</body>
</html>
)PAGE";

// The pixelated rendering keeps the pictures' hard edges when the browser scales the preview or
// the 64-pixel grid images. Using overflow-wrap: anywhere lets a long name or URL break inside the
// page rather than widen it.
static const char *STYLE = R"STYLE(body { margin: 0; padding: 16px; background: #e8e6ef; color: #222; font: 15px sans-serif; }
* { box-sizing: border-box; }
#preview { margin: 0 0 12px 0; }
#preview img { display: block; max-width: 100%; height: auto; image-rendering: pixelated; background: #fff; }
main { max-width: 900px; }
#about { overflow-wrap: anywhere; }
label { display: inline-block; max-width: 100%; }
fieldset { border: 1px solid #bbb; margin: 0 0 12px 0; min-width: 0; }
fieldset label { margin: 4px 16px 4px 0; }
#name { font-size: 15px; width: 20em; max-width: 100%; }
#size { width: 5em; }
code { display: block; margin-top: 4px; padding: 4px; background: #fff; font: 13px monospace; overflow-wrap: anywhere; }
button { font-size: 14px; }
#grid { display: flex; flex-wrap: wrap; gap: 8px; margin-top: 12px; }
#grid figure { margin: 0; width: 72px; text-align: center; font-size: 11px; overflow-wrap: anywhere; cursor: pointer; }
#grid img { width: 64px; height: 64px; image-rendering: pixelated; background: #fff; }
)STYLE";

// Names are only ever put in the page as text (textContent, value,
// encodeURIComponent): a name is the user's input and must never become markup
static const char *SCRIPT = R"SCRIPT("use strict";
function element(id) { return document.getElementById(id); }
function options() {
  const query = [];
  const size = parseInt(element("size").value, 10);
  if (size > 0) query.push("size=" + size);
  if (element("filled").checked) query.push("background=" + element("background").value.slice(1));
  if (element("radius").value !== "0") query.push("radius=" + element("radius").value);
  if (element("style").value && element("style").value !== defaultStyle) query.push("style=" + element("style").value);
  return query;
}
let defaultStyle = "";
function styleQuery() {
  const style = element("style").value;
  return (style && style !== defaultStyle) ? "style=" + encodeURIComponent(style) : "";
}
function avatarUrl(name, format, query) {
  return location.origin + "/avatar/" + encodeURIComponent(name) + (format ? "." + format : "") + (query.length ? "?" + query.join("&") : "");
}
function show() {
  const name = element("name").value;
  const query = options();
  element("shown").textContent = name;
  element("picks").textContent = "";
  element("radiusShown").textContent = element("radius").value;
  const size = parseInt(element("size").value, 10) || 80;
  const image = element("avatar");
  image.width = size;
  image.height = size;
  const extras = query.filter(function (part) { return !part.startsWith("size="); });
  element("template").textContent = location.origin + "/avatar/%{hash}?s=%{size}" + (extras.length ? "&" + extras.join("&") : "");
  if (name === "") return;
  const url = avatarUrl(name, "", query);
  image.src = url;
  element("url").textContent = url;
  const html = document.createElement("img");
  html.setAttribute("src", url);
  html.setAttribute("width", String(size));
  html.setAttribute("height", String(size));
  html.setAttribute("alt", "");
  element("html").textContent = html.outerHTML;
  for (const format of ["png", "webp", "svg"]) element(format).href = avatarUrl(name, format, query);
  const style = styleQuery();
  fetch("/avatar/" + encodeURIComponent(name) + ".json" + (style ? "?" + style : "")).then(function (answer) {
    return answer.ok ? answer.json() : answer.text().then(function (text) { throw new Error(text); });
  }).then(function (picks) {
    const shown = [];
    for (const key of Object.keys(picks)) {
      if (!["name", "mappingVersion", "style", "artPack"].includes(key)) shown.push(key + " " + (picks[key] || "none"));
    }
    element("picks").textContent = shown.join(", ");
  }).catch(function (error) { element("picks").textContent = String(error.message); });
}
function copy(id) {
  const field = element(id);
  if (navigator.clipboard) navigator.clipboard.writeText(field.textContent).catch(function () {});
  // Selected too, for a copy by hand where the clipboard is not offered
  const range = document.createRange();
  range.selectNodeContents(field);
  window.getSelection().removeAllRanges();
  window.getSelection().addRange(range);
}
function randomName() {
  const letters = "abcdefghijklmnopqrstuvwxyz";
  let name = "";
  for (let i = 0; i < 8; i++) name += letters[Math.floor(Math.random() * letters.length)];
  return name;
}
function fillGrid() {
  const grid = element("grid");
  grid.replaceChildren();
  for (let i = 0; i < 24; i++) {
    const name = randomName();
    const figure = document.createElement("figure");
    const image = document.createElement("img");
    const style = styleQuery();
    image.src = "/avatar/" + name + ".png?size=64" + (style ? "&" + style : "");
    image.alt = "";
    const caption = document.createElement("figcaption");
    caption.textContent = name;
    figure.append(image, caption);
    figure.addEventListener("click", function () { element("name").value = name; show(); });
    grid.append(figure);
  }
}
const asked = new URLSearchParams(location.search);
element("name").value = asked.has("name") ? asked.get("name") : "vormik";
if (asked.has("size")) element("size").value = asked.get("size");
if (asked.has("background") && /^[0-9a-fA-F]{6}$/.test(asked.get("background"))) {
  element("filled").checked = true;
  element("background").value = "#" + asked.get("background").toLowerCase();
}
if (asked.has("radius")) element("radius").value = asked.get("radius");
for (const id of ["name", "size", "filled", "background", "radius"]) element(id).addEventListener("input", show);
element("style").addEventListener("input", function () { show(); fillGrid(); });
for (const button of document.querySelectorAll("button[data-copy]")) {
  button.addEventListener("click", function () { copy(button.dataset.copy); });
}
element("more").addEventListener("click", fillGrid);
// The styles served here, the default first
fetch("/styles.json").then(function (answer) { return answer.json(); }).then(function (served) {
  defaultStyle = served.default;
  for (const name of served.styles) {
    const option = document.createElement("option");
    option.value = name;
    option.textContent = name;
    element("style").append(option);
  }
  if (asked.has("style") && served.styles.includes(asked.get("style"))) element("style").value = asked.get("style");
  show();
  fillGrid();
}).catch(function () { show(); fillGrid(); });
)SCRIPT";

// The page's script builds URLs with style= only when the chosen style differs from the default
// from /styles.json, so the default style's links carry no style parameter. The template keeps
// %{hash} and %{size} for the app to fill in, and adds the other options after s=.
const PageFile *FindPageFile(std::string_view path)
{
    // The table is a function-local static, so it is built once, on the first call, and the
    // language makes that first build safe when several threads call at once. Each body is a
    // shared_ptr so that a reply can hold the string by pointer.
    static const PageFile FILES[] = {
        { "/", "text/html; charset=utf-8", std::make_shared<const std::string>(PAGE) },
        { "/page.css", "text/css; charset=utf-8", std::make_shared<const std::string>(STYLE) },
        { "/page.js", "text/javascript; charset=utf-8", std::make_shared<const std::string>(SCRIPT) },
    };
    // The search is linear over three entries, which costs nothing at this size.
    for (const PageFile &file : FILES) {
        // This compares the contents of the view with the C string, so a path that has a query, a
        // trailing slash or a different case, such as "/page.css?v" or "/index.html", is not
        // matched.
        if (path == file.path) return &file;
    }
    // A NULL result means the path is not one of the page's files, and the caller answers it some
    // other way.
    return NULL;
}
