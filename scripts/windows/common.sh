# Shared by the scripts in scripts/windows/: where the cache lives and how a step is run and timed.
# shellcheck shell=bash

CACHE="${STEADIX_WIN_CACHE:-/var/cache/steadix-win}"
JOBS="${JOBS:-2}"
TRIPLE=x86_64-w64-mingw32
TOOLCHAIN="$here/mingw-w64-x86_64.cmake"
SRC="$CACHE/src"
BUILD="$CACHE/build"
LOGS="$CACHE/logs"
STAMPS="$CACHE/stamps"
QT_PREFIX="$CACHE/qt6"
GTEST_PREFIX="$CACHE/googletest"
FFMPEG_PREFIX="$CACHE/ffmpeg"
X264_PREFIX="$CACHE/x264"
ZIMG_PREFIX="$CACHE/zimg"
export STEADIX_WIN_PREFIXES="$QT_PREFIX;$GTEST_PREFIX"

mkdir -p "$CACHE" "$SRC" "$BUILD" "$LOGS" "$STAMPS"

as_root() {
  if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

# What a step's stamp holds: empty, or for a step whose recipe grew (FFmpeg with more libraries
# and filters) its RECIPE_<step> below, so a cache made by an older recipe builds it again.
recipe_of() {
  local var="RECIPE_$1"
  echo "${!var:-}"
}

# Whether a step is done with its current recipe.
step_done() {
  [[ -e "$STAMPS/$1" && "$(cat "$STAMPS/$1")" == "$(recipe_of "$1")" ]]
}

# Runs one step unless it is done; logs its wall time.
run_step() {
  local name="$1" fn="$2"
  if step_done "$name"; then
    echo "== $name: done before, skipped"
    return 0
  fi
  echo "== $name: started $(date -u +%H:%M:%S)"
  local start end
  start=$(date +%s)
  "$fn"
  end=$(date +%s)
  printf '%-12s %6ds  (%s, -j%s)\n' "$name" $((end - start)) "$(date -u +%FT%TZ)" "$JOBS" >>"$CACHE/timings.txt"
  recipe_of "$name" >"$STAMPS/$name"
  echo "== $name: finished in $((end - start))s"
}

# The unpacked Debian source tree of a package (the one folder apt-get source made), fetched
# the first time a step needs it: with the ready-made dependencies most runs need none.
source_dir() {
  local d
  d=$(find "$SRC" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | sort | tail -n1)
  if [[ -z "$d" ]]; then
    (cd "$SRC" && apt-get source "$1") >"$LOGS/fetch-$1.log" 2>&1 \
      || { tail -n 20 "$LOGS/fetch-$1.log" >&2; return 1; }
    d=$(find "$SRC" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | sort | tail -n1)
  fi
  [[ -n "$d" ]] || { echo "no source of $1 in $SRC" >&2; return 1; }
  echo "$d"
}

# The ready-made dependencies (what build-deps leaves in a cache after a full run, packed), used
# where their stamps match today's recipes; STEADIX_WIN_DEPS names another file.
DEFAULT_CACHE=/var/cache/steadix-win
READY_DEPS="${STEADIX_WIN_DEPS:-$here/../../../shared/windows-deps/steadix-win-deps.tar.xz}"

# The install prefix a step leaves in the cache.
prefix_of() {
  case "$1" in
    qt) echo qt6 ;;
    *) echo "$1" ;;
  esac
}

# Unpacks into the cache each step the cache lacks whose packed stamp matches its recipe; a step
# whose recipe changed since is left to be built from source.
unpack_ready_deps() {
  [[ -f "$READY_DEPS" ]] || return 0
  local want=() s
  for s in qt googletest x264 zimg ffmpeg; do
    step_done "$s" || want+=("$s")
  done
  [[ ${#want[@]} -gt 0 ]] || return 0
  # Qt's and FFmpeg's installed files name the folder they were installed into.
  if [[ "$(realpath -m "$CACHE")" != "$DEFAULT_CACHE" ]]; then
    echo "== ready-made dependencies not used: they belong in $DEFAULT_CACHE, not $CACHE"
    return 0
  fi
  local stamps
  stamps=$(mktemp -d)
  tar -xJf "$READY_DEPS" -C "$stamps" --wildcards 'stamps/*'
  local take=()
  for s in "${want[@]}"; do
    if [[ -e "$stamps/stamps/$s" && "$(cat "$stamps/stamps/$s")" == "$(recipe_of "$s")" ]]; then
      take+=("$s")
    else
      echo "== ready-made $s: made by another recipe, built from source"
    fi
  done
  if [[ ${#take[@]} -gt 0 ]]; then
    local members=()
    for s in "${take[@]}"; do
      rm -rf "${CACHE:?}/$(prefix_of "$s")"
      members+=("$(prefix_of "$s")")
    done
    echo "== ready-made dependencies: ${take[*]} from $READY_DEPS"
    tar -xJf "$READY_DEPS" -C "$CACHE" "${members[@]}"
    for s in "${take[@]}"; do
      cp "$stamps/stamps/$s" "$STAMPS/$s"
    done
  fi
  rm -rf "$stamps"
}

# shellcheck disable=SC2034 # read through recipe_of
RECIPE_setup="3: autoconf automake libtool (zimg); fonts-dejavu-core (the built-in face)"
step_setup() {
  local pkgs=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
    binutils-mingw-w64-x86-64 libz-mingw-w64 wine64 wine nasm dpkg-dev qt6-base-dev
    qt6-base-dev-tools ninja-build cmake pkg-config perl python3 xvfb x11-apps imagemagick
    zip unzip qt6-translations-l10n autoconf automake libtool fonts-dejavu-core)
  local missing=()
  for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  local srclist=/etc/apt/sources.list.d/steadix-deb-src.sources
  local need_update=0
  if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
    as_root tee "$srclist" >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    need_update=1
  fi
  if [[ $need_update -eq 1 || ${#missing[@]} -gt 0 ]]; then
    as_root apt-get update
  fi
  if [[ ${#missing[@]} -gt 0 ]]; then
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
  fi
}

# Every source at once, for a machine that builds offline later; the steps fetch their own.
step_fetch() {
  local p
  for p in qt6-base googletest x264 zimg ffmpeg; do
    source_dir "$p" >/dev/null
  done
}

# Qt 6 for Windows: the modules the program uses (Core, Gui, Widgets, Network, Test), shared,
# release, TLS through Schannel (nothing to ship). Host tools (moc, rcc, uic) are Debian's own Qt
# of the same version, so only the target libraries are compiled.
step_qt() {
  local src b
  src=$(source_dir qt6-base)
  b="$BUILD/qt6"
  mkdir -p "$CACHE/empty-pkgconfig"
  # Qt 6.4 compiles QtGui's DirectWrite font database only with Direct2D, which we leave out,
  # yet the Windows platform plugin uses it with DirectWrite 3 alone, so qwindows.dll fails to
  # link. That database is only used when asked for (fontengine=directwrite); without it the
  # plugin keeps its default one.
  local integration="$src/src/plugins/platforms/windows/qwindowsintegration.cpp"
  if grep -q '^#if QT_CONFIG(directwrite3)$' "$integration"; then
    sed -i 's/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/' \
      "$integration"
  fi
  # Keep the build machine's .pc files (Linux libraries) out of the cross build.
  export PKG_CONFIG_LIBDIR="$CACHE/empty-pkgconfig" PKG_CONFIG_PATH=
  cmake -S "$src" -B "$b" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DCMAKE_INSTALL_PREFIX="$QT_PREFIX" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_pkg_config=OFF \
    -DFEATURE_gui=ON -DFEATURE_widgets=ON -DFEATURE_network=ON -DFEATURE_testlib=ON \
    -DFEATURE_schannel=ON -DFEATURE_openssl=OFF -DFEATURE_dtls=OFF -DFEATURE_sctp=OFF \
    -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF \
    -DFEATURE_xml=OFF -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_direct2d=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_glib=OFF -DFEATURE_icu=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_freetype=OFF \
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
    -DFEATURE_system_doubleconversion=OFF \
    -DFEATURE_tabletevent=OFF \
    >"$LOGS/qt-configure.log" 2>&1 || { tail -n 40 "$LOGS/qt-configure.log"; return 1; }
  # Core and Network first: with them the engine and the update check can be built and tested
  # while Gui and Widgets are still compiling.
  cmake --build "$b" --parallel "$JOBS" --target Core Network QSchannelBackendPlugin
  cmake --build "$b" --parallel "$JOBS"
  cmake --install "$b" >"$LOGS/qt-install.log"
}

# GoogleTest as static libraries for the Windows test executables.
step_googletest() {
  local src b
  src=$(source_dir googletest)
  b="$BUILD/googletest"
  cmake -S "$src" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$GTEST_PREFIX" -DBUILD_GMOCK=ON \
    >"$LOGS/googletest-configure.log"
  cmake --build "$b" --parallel "$JOBS"
  cmake --install "$b" >"$LOGS/googletest-install.log"
}

# x264 as a static library, 8-bit only (the program encodes yuv420p), linked into ffmpeg.exe.
step_x264() {
  local src b
  src=$(source_dir x264)
  b="$BUILD/x264"
  rm -rf "$b" && mkdir -p "$b" && cd "$b"
  "$src/configure" --host="$TRIPLE" --cross-prefix="$TRIPLE-" --prefix="$X264_PREFIX" \
    --enable-static --disable-cli --bit-depth=8 --disable-opencl --disable-lavf \
    --disable-swscale --disable-ffms --disable-gpac --disable-lsmash >"$LOGS/x264-configure.log"
  make -j"$JOBS"
  make install >"$LOGS/x264-install.log"
}

# zimg, the library of FFmpeg's zscale filter, as a static library linked into ffmpeg.exe: the
# recipe tone-maps HDR sources (PQ, HLG) and converts BT.2020 ones to BT.709 through it. Debian's
# source has no generated configure script, so autoreconf (automake, libtool) makes it first.
step_zimg() {
  local src b
  src=$(source_dir zimg)
  b="$BUILD/zimg"
  if [[ ! -x "$src/configure" ]]; then
    (cd "$src" && autoreconf -fi) >"$LOGS/zimg-autoreconf.log" 2>&1 \
      || { tail -n 30 "$LOGS/zimg-autoreconf.log"; return 1; }
  fi
  rm -rf "$b" && mkdir -p "$b" && cd "$b"
  "$src/configure" --host="$TRIPLE" --prefix="$ZIMG_PREFIX" --enable-static --disable-shared \
    --disable-testapp --disable-example --disable-unit-test >"$LOGS/zimg-configure.log" 2>&1 \
    || { tail -n 30 "$b/config.log"; return 1; }
  make -j"$JOBS"
  make install >"$LOGS/zimg-install.log"
}

# The FFmpeg step's recipe (see recipe_of): a cache whose FFmpeg was built without these is built
# again.
# shellcheck disable=SC2034 # read through recipe_of
RECIPE_ffmpeg="4: libzimg; zscale tonemap bwdif transpose hflip vflip astats; null muxer; test filters; drawbox; camera kinds (mpegps asf mxf dv) and their test clips"

# FFmpeg with only what the program and its tests use: the common camera and screen-recording
# containers and codecs in, H.264 (libx264) + AAC in MP4 out, the recipe's filters (scale, pad,
# setsar, fps, format; bwdif to deinterlace; zscale with zimg and tonemap for HDR and BT.2020
# sources; transpose, hflip and vflip, which ffmpeg inserts to turn a rotated phone video),
# astats for the stream check's audio level, and the lavfi test sources and filters the tests
# make and measure their clips with. Linked
# statically, so ffmpeg.exe and ffprobe.exe need no DLLs of their own.
step_ffmpeg() {
  local src b
  src=$(source_dir ffmpeg)
  b="$BUILD/ffmpeg"
  rm -rf "$b" && mkdir -p "$b" && cd "$b"
  local demuxers=mov,matroska,avi,mpegts,flv,mp3,aac,ac3,eac3,wav,ogg,flac,h264,hevc,ffmetadata
  # Camera and disc files: MPEG programme streams (.mpg, .mpeg, .vob; a bare MPEG video stream
  # named .mpg), Windows Media (.wmv), MXF from professional cameras, DV tapes (.dv).
  demuxers+=,mpegps,mpegvideo,asf,mxf,dv
  local decoders=h264,hevc,vp8,vp9,mpeg4,mjpeg,aac,aac_latm,mp3,mp3float,mp2,opus,vorbis,ac3,eac3
  decoders+=,flac,pcm_s16le,pcm_s16be,pcm_s24le,pcm_s24be,pcm_s32le,pcm_f32le,pcm_f64le,pcm_u8
  decoders+=,pcm_alaw,pcm_mulaw
  # The pictures and sound those files carry: MPEG-1/2 (DVD, HDV, XDCAM, camcorders), VC-1 and
  # the WMV/MS-MPEG-4 family, DV, H.263 and AMR (old phones' .3gp and Flash's .flv), the DVD's
  # and Blu-ray/AVCHD's PCM, DTS on discs, Windows Media audio, the ADPCM of old cameras' .avi.
  decoders+=,mpeg1video,mpeg2video,vc1,wmv1,wmv2,wmv3,msmpeg4v1,msmpeg4v2,msmpeg4v3,dvvideo
  decoders+=,h263,flv,amrnb,amrwb,mp2float,pcm_dvd,pcm_bluray,dca,wmav1,wmav2,wmapro,dvaudio
  decoders+=,adpcm_ima_wav,adpcm_ms
  # What the lavfi test sources hand over (the tests make their clips with this ffmpeg).
  decoders+=,rawvideo,wrapped_avframe
  local parsers=h264,hevc,vp8,vp9,mpeg4video,mjpeg,aac,aac_latm,mpegaudio,opus,vorbis,ac3,flac,av1
  parsers+=,mpegvideo,vc1,h263,dca,dvaudio
  # mpeg4, mjpeg and libx264rgb only for the tests' clips (an MPEG-4 source, a cover picture, a
  # webcam's Motion JPEG, an RGB screen capture). pcm_s16le and the null muxer for the stream
  # check's audio level ("-af astats -f null"); wrapped_avframe, rawvideo and the rawvideo muxer
  # for the tests' reading of pixels and fields.
  local encoders=libx264,libx264rgb,aac,mpeg4,mjpeg,rawvideo,wrapped_avframe,pcm_s16le
  # Only for the tests' camera clips, one of each kind.
  encoders+=,mpeg1video,mpeg2video,mp2,ac3,wmv2,wmav2,dvvideo
  # ipod (.m4a), select and mjpeg only for the tests' clips.
  local muxers=mp4,mov,matroska,ffmetadata,ipod,rawvideo,null
  # The camera clips' containers, only for the tests.
  muxers+=,mpegts,mpeg1system,mpeg2vob,asf,mxf,dv,tgp
  local filters=scale,pad,fps,format,aformat,aresample,null,anull,setpts,asetpts,setsar,setdar
  filters+=,bwdif,zscale,tonemap,transpose,hflip,vflip,astats
  filters+=,trim,atrim,copy,acopy,testsrc2,sine,anullsrc,color,select
  # The tests' pictures of known colours and fields, quietened sound, and their measurements.
  filters+=,hstack,overlay,interlace,volume,idet,volumedetect,drawbox
  # zimg is C++: its .pc file adds -lstdc++ to static links (--pkg-config-flags=--static).
  PKG_CONFIG_LIBDIR="$X264_PREFIX/lib/pkgconfig:$ZIMG_PREFIX/lib/pkgconfig" PKG_CONFIG_PATH= \
    "$src/configure" --prefix="$FFMPEG_PREFIX" --arch=x86_64 --target-os=mingw32 \
    --cross-prefix="$TRIPLE-" --pkg-config=pkg-config --pkg-config-flags=--static \
    --enable-gpl --enable-libx264 --enable-libzimg --enable-static --disable-shared \
    --disable-autodetect --disable-network --disable-doc --disable-debug --disable-ffplay \
    --disable-postproc --disable-everything \
    --enable-protocol=file,pipe --enable-indev=lavfi \
    --enable-demuxer="$demuxers" --enable-decoder="$decoders" --enable-parser="$parsers" \
    --enable-encoder="$encoders" --enable-muxer="$muxers" --enable-filter="$filters" \
    --enable-bsf=aac_adtstoasc,h264_mp4toannexb,hevc_mp4toannexb,vp9_superframe_split \
    --extra-ldflags=-static >"$LOGS/ffmpeg-configure.log" \
    || { tail -n 30 "$b/ffbuild/config.log"; return 1; }
  make -j"$JOBS"
  make install >"$LOGS/ffmpeg-install.log"
}

REPO="$(cd "$here/../.." && pwd)"
APP_BUILD="${STEADIX_WIN_BUILD:-$REPO/build/windows}"

# Appends a step's wall time without a stamp: for what is built again on every run. Returns the
# command's own status, also where the caller's `||` has turned `set -e` off.
timed() {
  local name="$1"
  shift
  local start end rc=0
  start=$(date +%s)
  "$@" || rc=$?
  end=$(date +%s)
  printf '%-12s %6ds  (%s, -j%s, status %d)\n' "$name" $((end - start)) "$(date -u +%FT%TZ)" \
    "$JOBS" "$rc" >>"$CACHE/timings.txt"
  return "$rc"
}

deps_ready() {
  local s
  for s in qt googletest x264 zimg ffmpeg; do
    step_done "$s" || return 1
  done
}

# The program and its tests for Windows, with warnings as errors like the Linux CI.
build_project() {
  cmake -S "$REPO" -B "$APP_BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$QT_PREFIX;$GTEST_PREFIX" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DSTEADIX_WERROR=ON -DSTEADIX_FFMPEG_DIR="$FFMPEG_PREFIX/bin" >"$LOGS/project-configure.log" \
    || { tail -n 30 "$LOGS/project-configure.log"; return 1; }
  cmake --build "$APP_BUILD" --parallel "$JOBS"
}

# What a Windows process under Wine needs: its own prefix in the cache, the Qt and MinGW runtime
# DLLs and our ffmpeg.exe on PATH. Wine's own chatter is silenced. Wine passes no QT_* variable
# on to Windows programs; Qt finds its plugins anyway, in plugins/ beside the bin/ its DLLs were
# loaded from.
wine_env() {
  export WINEPREFIX="$CACHE/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEPATH="Z:$QT_PREFIX/bin;Z:$FFMPEG_PREFIX/bin;Z:/usr/lib/gcc/$TRIPLE/12-posix;Z:/usr/$TRIPLE/lib"
}

# A Wine server of this run's own, persistent until stop_wine_server: one server for every test
# process instead of one each. One left running for the prefix (an earlier run that was killed)
# is ended first, so nothing of another run's is used. The prefix is made on the first run.
start_wine_server() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  mkdir -p "$WINEPREFIX"
  wineserver -p
  # The first Windows program on a new server starts Wine's own background processes (services,
  # rpcss, winedevice, the desktop's explorer), which live as long as the server and keep that
  # program's standard error. CTest waits until every test's output has closed, so whichever
  # test came first seemed to hang until its time-out. Started here, they hold /dev/null.
  wineboot -i </dev/null >/dev/null 2>&1
}

stop_wine_server() {
  wineserver -k 2>/dev/null || true
}
