#!/usr/bin/env bash
# Installs the Debian packages that building and testing Ruvudar need, when missing.
# Safe to run again: packages already present are not touched.
set -euo pipefail

PACKAGES=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  # the layout check of the sources (.clang-format)
  clang-format
  # viewer: Qt 6 widgets and the web view, ICU for case mapping and collation
  qt6-base-dev qt6-webengine-dev libqt6webenginecore6-bin libgl-dev libicu-dev
  # full-text index
  libgroonga-dev
  # indexer: one library per document format, charset detection
  libzip-dev libpugixml-dev libpoppler-cpp-dev libgumbo-dev libgmime-3.0-dev libgsf-1-dev
  libarchive-dev libpst-dev
  libuchardet-dev
  # OCR of scanned pages and images: Tesseract with its Japanese (horizontal and vertical)
  # and English models and its orientation and script model; Leptonica reads the images
  libtesseract-dev libleptonica-dev tesseract-ocr-jpn tesseract-ocr-jpn-vert tesseract-ocr-eng
  tesseract-ocr-osd
  # the fuzz build (fuzz preset): clang with its libFuzzer and sanitizer runtimes
  clang libclang-rt-14-dev
  # opening documents and links with the desktop's programs
  xdg-utils
  # running the viewer without a desktop, Japanese glyphs; Qt's own dialogs in Japanese
  # under a Japanese locale
  xvfb xauth fonts-noto-cjk qt6-translations-l10n locales
  # the desktop's search service: a private session bus for its tests, and GNOME's bus
  # client, with which the package test calls it as the shell does
  dbus-daemon libglib2.0-bin
  # the Debian package: icons rendered from the SVG, and the checks of the package test
  librsvg2-bin desktop-file-utils appstream lintian python3
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Japanese locale, for running the viewer as a Japanese desktop would.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
