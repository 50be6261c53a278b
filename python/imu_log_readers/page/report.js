// The report's charts: uPlot over the envelopes the page holds. Every chart shares the x axis;
// a zoom (drag across a chart; double-click to zoom out) picks the finest envelope that covers
// the view with at most MAX_VIEW_BINS bins in it, so that zooming in on a window the page holds
// finer levels of shows its bins down to single frames.
(function () {
  "use strict";
  var MAX_VIEW_BINS = 6000;
  var page = JSON.parse(document.getElementById("report-data").textContent);
  var meta = page.meta;
  var charts = [];
  var current = -1;
  var syncing = false;
  var drawn = 0;

  function decode(text, type) {
    var bytes = Uint8Array.from(atob(text), function (c) { return c.charCodeAt(0); });
    var types = { i2: Int16Array, i4: Int32Array, f4: Float32Array, f8: Float64Array };
    return new types[type](bytes.buffer);
  }

  // A level's columns as uPlot series: x, then per channel its maximum and minimum.
  function unpack(level) {
    if (level.unpacked) { return level.unpacked; }
    var bins = level.bins, channels = meta.names.length;
    var x = decode(level.x, "f8");
    var t = decode(level.t, "f8");
    var low = decode(level.minimum, meta.value_type);
    var high = decode(level.maximum, meta.value_type);
    var perChannel = [];
    for (var c = 0; c < channels; c++) {
      var lo = new Float64Array(bins), hi = new Float64Array(bins);
      for (var j = 0; j < bins; j++) { lo[j] = low[j * channels + c]; hi[j] = high[j * channels + c]; }
      perChannel.push([hi, lo]);
    }
    var step = decode(level.step, "f8");
    var gap = decode(level.gap, "f8");
    var rejected = decode(level.rejected, "f8");
    var wrap = decode(level.wrap, "f8");
    var gapPoints = Array.from(step, function (v, j) { return gap[j] ? v : null; });
    var wrapPoints = Array.from(step, function (v, j) { return wrap[j] ? v : null; });
    level.unpacked = { x: x, t: t, channels: perChannel, step: step, gaps: gapPoints,
                       wraps: wrapPoints,
                       rejected: rejected };
    return level.unpacked;
  }

  function dataFor(kind, group, level) {
    var u = unpack(level);
    if (kind === "channels") {
      var data = [u.x];
      group.channels.forEach(function (c) { data.push(u.channels[c][0], u.channels[c][1]); });
      return data;
    }
    if (kind === "sampling") { return [u.x, u.step, u.gaps, u.wraps]; }
    return [u.x, u.rejected];
  }

  function setReady() {
    drawn += 1;
    if (drawn === charts.length) {
      document.body.setAttribute("data-ready", "true");
    }
  }

  function inView(level, low, high) {
    // The bins of `level` whose times lie in [low, high]; -1 when it does not cover them all.
    if (level.x_first > low || level.x_last < high) { return -1; }
    var x = unpack(level).x, count = 0;
    for (var j = 0; j < x.length; j++) { if (x[j] >= low && x[j] <= high) { count++; } }
    return count;
  }

  function choose(low, high) {
    var best = 0, bestBins = -1;
    page.levels.forEach(function (level, k) {
      var count = inView(level, low, high);
      if (count < 0) { return; }
      var fits = count <= MAX_VIEW_BINS;
      if ((fits && (bestBins > MAX_VIEW_BINS || count > bestBins)) ||
          (!fits && bestBins < 0)) {
        best = k; bestBins = count;
      }
    });
    return best;
  }

  function show(k, low, high) {
    if (k !== current) {
      current = k;
      charts.forEach(function (chart) {
        chart.plot.setData(dataFor(chart.kind, chart.group, page.levels[k]), false);
      });
      document.body.setAttribute("data-level", String(k));
      document.body.setAttribute("data-frames-per-bin", String(page.levels[k].frames_per_bin));
      document.getElementById("level").textContent = page.levels[k].label;
    }
    charts.forEach(function (chart) {
      chart.plot.setScale("x", { min: low, max: high });
    });
  }

  function zoomed(u) {
    if (syncing) { return; }
    var low = u.scales.x.min, high = u.scales.x.max;
    syncing = true;
    try { show(choose(low, high), low, high); } finally { syncing = false; }
  }

  // A tick's frame number and, under it, the time of the bin it falls in.
  function tickLabels(u, splits) {
    var level = unpack(page.levels[Math.max(current, 0)]);
    return splits.map(function (frame) {
      var text = String(Math.round(frame));
      if (!meta.has_stamps) { return text; }
      var low = 0, high = level.x.length - 1;
      while (low < high) {
        var middle = (low + high + 1) >> 1;
        if (level.x[middle] <= frame) { low = middle; } else { high = middle - 1; }
      }
      return text + "\n" + Number(level.t[low].toPrecision(6));
    });
  }

  function size(element) {
    return { width: Math.max(400, element.clientWidth - 10), height: 220 };
  }

  function make(kind, group, title, series, bands) {
    var box = document.createElement("div");
    box.className = "chart";
    box.setAttribute("data-kind", kind);
    box.setAttribute("data-colours", JSON.stringify(series.slice(1).map(function (s) {
      return s.stroke;
    })));
    document.getElementById("charts").appendChild(box);
    var options = {
      title: title, width: size(box).width, height: kind === "damage" ? 140 : 220,
      scales: { x: { time: false } },
      series: series, bands: bands || [],
      axes: [{ label: meta.time_label, size: 56, values: tickLabels }, { size: 70 }],
      cursor: { drag: { x: true, y: false } },
      legend: { show: kind !== "channels" || series.length <= 13 },
      hooks: { setScale: [function (u, key) { if (key === "x") { zoomed(u); } }],
               draw: [function (u) { if (!u.drawnOnce) { u.drawnOnce = true; setReady(); } }] }
    };
    var level = page.levels[0];
    var plot = new uPlot(options, dataFor(kind, group, level), box);
    charts.push({ kind: kind, group: group, plot: plot });
  }

  function channelChart(group) {
    var series = [{ label: meta.time_label }];
    var bands = [];
    group.channels.forEach(function (c, k) {
      var colour = meta.colours[k % meta.colours.length];
      var name = meta.names[c] + (meta.units[c] ? " (" + meta.units[c] + ")" : "");
      series.push({ label: name + " max", stroke: colour, width: 1 });
      series.push({ label: name + " min", stroke: colour, width: 1 });
      bands.push({ series: [2 * k + 1, 2 * k + 2], fill: colour + "55" });
    });
    make("channels", group, group.title + ": minimum to maximum per bin", series, bands);
  }

  function build() {
    meta.groups.forEach(channelChart);
    if (meta.has_stamps) {
      make("sampling", null, "Sampling: the largest stamp step into each bin (" +
           meta.step_unit + ")", [{ label: meta.time_label },
        { label: "largest step", stroke: "#444444", width: 1 },
        { label: "gap or step back", stroke: "#ff7f0e", width: 0,
          points: { show: true, size: 7, fill: "#ff7f0e" } },
        { label: "stamps wrapped", stroke: "#9467bd", width: 0,
          points: { show: true, size: 7, fill: "#9467bd" } }]);
    }
    make("damage", null, "Damage: bytes of rejected runs before each bin's frames",
         [{ label: meta.time_label },
          { label: "rejected bytes", stroke: "#d62728", fill: "#d6272855", width: 1,
            paths: uPlot.paths.stepped({ align: 1 }) }]);
    current = 0;
    document.body.setAttribute("data-level", "0");
    document.body.setAttribute("data-frames-per-bin", String(page.levels[0].frames_per_bin));
    document.getElementById("level").textContent = page.levels[0].label;
  }

  window.imuLogReport = {
    zoom: function (low, high) { charts[0].plot.setScale("x", { min: low, max: high }); return current; },
    levels: page.levels.map(function (level) {
      return { frames_per_bin: level.frames_per_bin, x_first: level.x_first,
               x_last: level.x_last, bins: level.bins, whole: level.whole };
    })
  };
  build();
})();
