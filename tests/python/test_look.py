"""A look at a log: the quick-look plot (a PNG, the figure's bands holding every spike), and the
HTML report loaded in headless Chromium (ready, drawn in its series' colours, no console error,
a zoom that shows a finer level, no network address, within its budget on a 1 GB log)."""

import json
import os
import re
import shutil
import subprocess
import time
from pathlib import Path

import numpy as np
import pytest

import imu_log_readers as ilr
import logs
from imu_log_readers import _report
from imu_log_readers._cli import main

SPIKE = 30000
SPIKE_FRAMES = (12345, 12348)


def signal_frames(first, count, first_stamp, step=10):
    """Frames of 2 IMUs whose channels are slow sines, stamps counting by `step`."""
    length = logs.frame_length("array_inertial_scan", 2)
    n = np.arange(first, first + count)
    values = np.stack([(4000 + 500 * c) * np.sin(2 * np.pi * n / (2500 + 300 * c))
                       for c in range(12)], axis=1)
    values += np.random.default_rng(first).normal(0, 150, values.shape)
    values = values.astype(np.int16)
    inside = (n >= SPIKE_FRAMES[0]) & (n < SPIKE_FRAMES[1])
    values[inside, 4] = SPIKE
    frames = np.zeros((count, length), dtype=np.uint8)
    frames[:, 0] = logs.HEADER
    stamps = (first_stamp + step * np.arange(count, dtype=np.uint64)) % 2**32
    frames[:, 4:8] = stamps.astype(">u4").view(np.uint8).reshape(count, 4)
    frames[:, 8:8 + 24] = values.astype(">i2").view(np.uint8).reshape(count, 24)
    total = frames[:, :length - 2].sum(axis=1, dtype=np.uint64) % 65536
    frames[:, length - 2] = total >> 8
    frames[:, length - 1] = total & 0xFF
    return frames.tobytes()


@pytest.fixture(scope="module")
def signal_log(tmp_path_factory):
    """30000 frames of 2 IMUs: a spike of 3 frames, a damaged stretch, a gap, a wrap."""
    path = tmp_path_factory.mktemp("look") / "flight.bin"
    start = 2**32 - 150_000
    path.write_bytes(signal_frames(0, 20000, start)
                     + b"\xaa\x00\x13" * 40
                     + signal_frames(20000, 10000, (start + 200_000 + 5000) % 2**32))
    ilr.describe(path, "array_inertial_scan", 2, tick_hz=1000.0,
                 names=["ax", "ay", "az", "gx", "gy", "gz"])
    return path


def test_imu_log_plot_writes_a_png_whose_bands_hold_the_spike(signal_log, tmp_path, capsys):
    out = tmp_path / "look.png"
    assert main(["plot", str(signal_log), "-o", str(out), "--spectrum"]) == 0
    err = capsys.readouterr().err
    assert "as its description" in err
    assert out.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and out.stat().st_size > 20_000
    figure = ilr.plot(signal_log, bins=300)
    top = max(float(np.nanmax(path.vertices[:, 1])) for ax in figure.axes[:1]
              for collection in ax.collections for path in collection.get_paths())
    assert top == SPIKE  # a spike of 3 frames in bins of 100: still the band's top
    assert figure.axes[0].get_xlabel() == "" and "time (s)" in figure.axes[3].get_xlabel()
    assert main(["plot", str(signal_log), "-o", str(tmp_path / "x.png"), "--bins", "0"]) == 2


@pytest.mark.parametrize("frames, allowance", [
    (1, 100), (100, 4), (5000, 30_000), (18_500_000, 31_000), (18_500_000, 600),
    (10**9, 10_000), (3000, 1_000_000)])
def test_the_pyramid_stays_within_its_bins_and_reaches_single_frames_when_it_can(frames,
                                                                                  allowance):
    levels = _report.plan_levels(frames, allowance, [frames // 3, 0])
    assert sum(level.bins for level in levels) <= max(allowance, 1)
    assert levels[0].whole and (levels[0].first, levels[0].stop) == (0, frames)
    for level in levels:
        assert 0 <= level.first < level.stop <= frames
        assert 1 <= level.bins <= level.stop - level.first
    finest = min((level.stop - level.first) / level.bins for level in levels)
    if allowance >= 8 * _report.BASE_BINS:
        assert finest == 1


def chromium():
    """A headless Chromium driven by Selenium, or a reason to skip."""
    webdriver = pytest.importorskip("selenium.webdriver")
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service

    browser = shutil.which("chromium")
    driver = shutil.which("chromedriver")
    if not browser or not driver:
        pytest.skip("chromium and chromium-driver are not installed (scripts/setup.sh)")
    options = Options()
    options.binary_location = browser
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                     "--window-size=1300,2000"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    # The browser is not the code under test: under the sanitizers' run, their preloaded
    # runtimes are kept out of it (chromedriver exits at once with them).
    env = {k: v for k, v in os.environ.items()
           if k != "LD_PRELOAD" and not k.endswith("SAN_OPTIONS")}
    return webdriver.Chrome(service=Service(driver, env=env), options=options)


def wait_ready(browser):
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if browser.find_element("tag name", "body").get_attribute("data-ready") == "true":
            return True
        time.sleep(0.05)
    return False


# Per chart: how many pixels lie near each of its series' colours (mostly opaque, within 40 on each
# of red, green and blue): grid lines and text are grey, so only the series make these.
COUNT_COLOURS = """
return Array.from(document.querySelectorAll('.chart')).map(function (box) {
  var canvas = box.querySelector('canvas');
  var context = canvas.getContext('2d');
  var pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
  var colours = JSON.parse(box.getAttribute('data-colours')).map(function (hex) {
    return [1, 3, 5].map(function (i) { return parseInt(hex.substr(i, 2), 16); });
  });
  var counts = colours.map(function () { return 0; });
  for (var p = 0; p < pixels.length; p += 4) {
    if (pixels[p + 3] < 160) { continue; }
    for (var k = 0; k < colours.length; k++) {
      var c = colours[k];
      if (Math.abs(pixels[p] - c[0]) < 40 && Math.abs(pixels[p + 1] - c[1]) < 40 &&
          Math.abs(pixels[p + 2] - c[2]) < 40) { counts[k]++; }
    }
  }
  return {kind: box.getAttribute('data-kind'), counts: counts};
});
"""


def test_the_report_loads_offline_in_headless_chromium(signal_log, tmp_path):
    out = tmp_path / "report.html"
    assert main(["report", str(signal_log), "-o", str(out)]) == 0
    text = out.read_text()
    assert not re.search(r"://|\bwww\.|\bhttps?\b", text, re.IGNORECASE)
    assert "<canvas" not in text  # drawn by the page's script, not stored
    browser = chromium()
    try:
        browser.get(out.as_uri())
        assert wait_ready(browser), "the page never set data-ready"
        charts = browser.execute_script(COUNT_COLOURS)
        assert [c["kind"] for c in charts] == ["channels", "channels", "sampling", "damage"]
        for chart in charts:
            # Every channel of an IMU drawn in its colour, the damage; the sampling's line, and
            # its marks of the log's one gap and one wrap.
            drawn = chart["counts"] if chart["kind"] != "sampling" else chart["counts"][:1]
            assert min(drawn) > 20, chart
            if chart["kind"] == "sampling":
                assert min(chart["counts"][1:]) > 10, chart
        assert len(browser.find_elements("css selector", ".chart canvas")) == 4
        levels = browser.execute_script("return window.imuLogReport.levels")
        assert levels[0]["whole"] and levels[0]["frames_per_bin"] > 1
        finest = min(levels, key=lambda level: level["frames_per_bin"])
        assert finest["frames_per_bin"] == 1 and not finest["whole"]
        # Zoom in on a window the page holds single frames of.
        middle = (finest["x_first"] + finest["x_last"]) / 2
        browser.execute_script("window.imuLogReport.zoom(arguments[0], arguments[1])",
                               middle - 200, middle + 200)
        body = browser.find_element("tag name", "body")
        assert float(body.get_attribute("data-frames-per-bin")) == 1
        assert min(min(c["counts"][:1]) for c in browser.execute_script(COUNT_COLOURS)) > 20
        browser.execute_script("window.imuLogReport.zoom(0, 30000)")
        assert float(body.get_attribute("data-frames-per-bin")) > 1
        errors = [entry for entry in browser.get_log("browser") if entry["level"] == "SEVERE"]
        assert errors == []
        shot = os.environ.get("IMU_LOG_READERS_REPORT_SHOT")
        if shot:
            browser.execute_script("window.imuLogReport.zoom(0, 30000)")
            browser.save_screenshot(shot)
    finally:
        browser.quit()


def bench_log_tool():
    mex = os.environ.get("IMU_LOG_READERS_MEX")
    tool = Path(mex).parent / "bench" / "make_bench_log" if mex else None
    if tool is None or not tool.exists():
        pytest.skip("bench/make_bench_log is not built (IMU_LOG_READERS_MEX names its build)")
    return tool


@pytest.mark.slow
def test_the_report_of_a_1_gb_log_stays_within_5_mb(tmp_path):
    # About 20 s on the 15-core machine: a 1 GB log written, indexed and enveloped a few times.
    tool = bench_log_tool()
    log = Path("/tmp") / f"imu_log_report_{os.getpid()}.bin"
    try:
        subprocess.run([str(tool), str(log), "clean", "58", str(10**9)], check=True,
                       timeout=300, capture_output=True)
        done = ilr.report(log, tmp_path / "big.html", "array_inertial_scan", 4)
        assert done.bytes <= 5_000_000 and (tmp_path / "big.html").stat().st_size == done.bytes
        assert done.finest_frames_per_bin == 1 and done.levels > 3
    finally:
        log.unlink(missing_ok=True)
