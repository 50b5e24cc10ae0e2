#include "serve/front_page.h"

// Names are only ever put in the page as text (textContent, encodeURIComponent):
// a name is the user's input and must never become markup
static const char *PAGE = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>VORMIKx64 avatars</title>
<style>
  body { margin: 0; background: #e8e6ef; color: #222; font: 15px sans-serif; }
  #preview { position: absolute; left: 16px; top: 16px; height: 512px; }
  #preview img { display: block; float: left; margin-right: 16px; image-rendering: pixelated; background: #fff; }
  #controls { position: absolute; left: 16px; top: 544px; width: 1000px; }
  #grid { display: flex; flex-wrap: wrap; gap: 8px; margin-top: 12px; }
  #grid figure { margin: 0; width: 96px; text-align: center; font-size: 11px; overflow-wrap: anywhere; cursor: pointer; }
  #grid img { width: 64px; height: 64px; image-rendering: pixelated; background: #fff; }
  input { font-size: 15px; width: 320px; }
</style>
</head>
<body>
<div id="preview">
  <img id="a64" width="64" height="64" alt=""><img id="a128" width="128" height="128" alt=""><img id="a256" width="256" height="256" alt=""><img id="a512" width="512" height="512" alt="">
</div>
<div id="controls">
  <label>Name <input id="name" maxlength="256" autocomplete="off"></label>
  <p>Avatar of <strong id="shown"></strong>: <span id="picks"></span></p>
  <p>Download at 512 pixels: <a id="png" download>PNG</a> · <a id="webp" download>WebP</a> (lossless) · <a id="svg" download>SVG</a> (any size)</p>
  <button id="more">Another 24</button>
  <div id="grid"></div>
</div>
<script>
"use strict";
const SIZES = [64, 128, 256, 512];
const DOWNLOADS = ["png", "webp", "svg"];
function avatarUrl(name, size, format) { return "/avatar/" + encodeURIComponent(name) + "." + (format || "png") + "?size=" + size; }
function show(name) {
  document.getElementById("shown").textContent = name;
  document.getElementById("picks").textContent = "";
  if (name === "") return;
  for (const size of SIZES) document.getElementById("a" + size).src = avatarUrl(name, size);
  for (const format of DOWNLOADS) document.getElementById(format).href = avatarUrl(name, 512, format);
  fetch("/avatar/" + encodeURIComponent(name) + ".json").then(function (answer) {
    return answer.ok ? answer.json() : answer.text().then(function (text) { throw new Error(text); });
  }).then(function (picks) {
    document.getElementById("picks").textContent = "body " + picks.body + ", eyes " + picks.eyes + ", nose " + picks.nose + ", palette " + picks.palette;
  }).catch(function (error) { document.getElementById("picks").textContent = String(error.message); });
}
function randomName() {
  const letters = "abcdefghijklmnopqrstuvwxyz";
  let name = "";
  for (let i = 0; i < 8; i++) name += letters[Math.floor(Math.random() * letters.length)];
  return name;
}
function fillGrid() {
  const grid = document.getElementById("grid");
  grid.replaceChildren();
  for (let i = 0; i < 24; i++) {
    const name = randomName();
    const figure = document.createElement("figure");
    const image = document.createElement("img");
    image.src = avatarUrl(name, 64);
    image.alt = "";
    const caption = document.createElement("figcaption");
    caption.textContent = name;
    figure.append(image, caption);
    figure.addEventListener("click", function () { document.getElementById("name").value = name; show(name); });
    grid.append(figure);
  }
}
const input = document.getElementById("name");
input.addEventListener("input", function () { show(input.value); });
document.getElementById("more").addEventListener("click", fillGrid);
const asked = new URLSearchParams(location.search).get("name");
input.value = asked !== null ? asked : "vormik";
show(input.value);
fillGrid();
</script>
</body>
</html>
)PAGE";

const std::string &FrontPage(void)
{
    static const std::string page = PAGE;
    return page;
}
