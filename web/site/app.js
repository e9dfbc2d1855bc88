// The calculator page: one table with its distribution drawn, and many tables
// processed in a worker. Every number shown is text written by the engine.
"use strict";

(function () {
  const COUNT_NAMES = ["a", "b", "c", "d"];
  const DEFAULT_RESULT_COLUMNS = ["point", "lower", "upper", "two_tail"];
  const SINGLE_COLUMNS = ["point", "lower", "upper", "two_tail", "mid_lower", "mid_upper",
                          "mid_two_tail", "odds_ratio", "cond_odds_ratio", "ci_low", "ci_high"];
  // Besides them, the P-value that the alternative chooses, as the engine reads it.
  const CHOSEN_COLUMN = "p_value";
  const PLOT = { width: 760, height: 300, left: 70, right: 44, top: 16, bottom: 44 };
  const TICK_CHARACTER_WIDTH = 7;
  const PLOT_POINTS = 600;
  const BARS_UP_TO = 120;
  const SVG_NS = "http://www.w3.org/2000/svg";

  let engine = null;
  const $ = (id) => document.getElementById(id);

  // --- the engine's record processor on one table ---------------------------

  // The engine's message about a record without its program, source and line.
  function problemText(diagnostics) {
    const line = diagnostics.trim();
    const field = /field [0-9]+ \(([abcd])\) (.*)$/.exec(line);
    if (field) return field[2];
    const record = /^[^:]*: [^:]*:[0-9]+: (.*)$/.exec(line);
    return record ? record[1] : line;
  }

  function asField(text) {
    return text.trim().replace(/[\t\r\n]/g, " ");
  }

  // null when the text is a valid count, else what is wrong with it.
  function countProblem(text) {
    const line = "1\t" + asField(text) + "\t0\t0\t0";
    const result = engine.processRecords(line, "point", 6, 0.5, "two_sided", "1", 1, [1, 2, 3, 4]);
    return result.diagnostics ? problemText(result.diagnostics) : null;
  }

  // The shown columns of one valid table, as quadrantial-batch writes them.
  function tableResults(counts, state) {
    const line = "1\t" + counts.join("\t");
    const names = SINGLE_COLUMNS.concat([CHOSEN_COLUMN]);
    const result = engine.processRecords(line, names.join(","), state.digits, state.level,
                                         state.alternative, state.oddsRatio, 1, [1, 2, 3, 4]);
    if (result.problem) return { problem: result.problem, setting: result.setting };
    if (result.diagnostics) return { tableProblem: problemText(result.diagnostics) };
    const values = result.output.replace(/\n$/, "").split("\t").slice(5);
    const named = {};
    names.forEach((name, k) => { named[name] = values[k]; });
    return { values: named };
  }

  const SETTING_INPUTS = { level: "level", oddsRatio: "null-odds-ratio" };

  // What is wrong with each setting of the state, as the engine reads them,
  // one message each, with the input marked.
  function settingProblems(state) {
    const one = (changes) => tableResults([0, 0, 0, 0],
      Object.assign({}, state, { level: 0.5, oddsRatio: "1" }, changes));
    const problems = [];
    for (const [setting, result] of [["level", one({ level: state.level })],
                                     ["oddsRatio", one({ oddsRatio: state.oddsRatio })]]) {
      const bad = Boolean(result.problem) && result.setting === setting;
      $(SETTING_INPUTS[setting]).setAttribute("aria-invalid", bad ? "true" : "false");
      if (!bad) continue;
      const text = setting === "level" ? state.levelText : state.oddsRatio;
      problems.push(result.problem[0].toUpperCase() + result.problem.slice(1) + ": '" +
                    text.trim() + "'.");
    }
    return problems;
  }

  // --- state, read from the form and written to the link --------------------

  function readState() {
    const scale = document.querySelector('input[name="scale"]:checked').value;
    return {
      counts: COUNT_NAMES.map((name) => $("count-" + name).value),
      alternative: $("alternative").value,
      levelText: $("level").value,
      level: Number($("level").value.trim()),
      oddsRatio: $("null-odds-ratio").value.trim(),
      digits: Number($("digits").value),
      scale,
    };
  }

  function stateQuery(state) {
    const query = new URLSearchParams();
    COUNT_NAMES.forEach((name, k) => query.set(name, state.counts[k].trim()));
    query.set("alternative", state.alternative);
    query.set("level", state.levelText.trim());
    query.set("odds_ratio", state.oddsRatio);
    query.set("digits", String(state.digits));
    query.set("scale", state.scale);
    return "?" + query.toString();
  }

  function applyQuery(search) {
    const query = new URLSearchParams(search);
    COUNT_NAMES.forEach((name) => {
      if (query.has(name)) $("count-" + name).value = query.get(name);
    });
    // Any spelling of an alternative that the engine reads chooses the option
    // whose P-value it chooses.
    const chosen = engine.chosenPValue(query.get("alternative") || "");
    const option = Array.from($("alternative").options).find((o) =>
      chosen !== "" && engine.chosenPValue(o.value) === chosen);
    if (option) $("alternative").value = option.value;
    if (query.has("level")) $("level").value = query.get("level");
    if (query.has("odds_ratio")) $("null-odds-ratio").value = query.get("odds_ratio");
    const digits = Number(query.get("digits"));
    if (Number.isInteger(digits) && digits >= 1 && digits <= 17) $("digits").value = String(digits);
    const scale = query.get("scale") === "log" ? "log" : "linear";
    document.querySelector('input[name="scale"][value="' + scale + '"]').checked = true;
  }

  // --- one table -------------------------------------------------------------

  function showMargins(valid, counts) {
    const ids = ["row-1-total", "row-2-total", "column-1-total", "column-2-total", "grand-total"];
    if (!valid) {
      ids.forEach((id) => { $(id).textContent = "–"; });
      return;
    }
    const [a, b, c, d] = counts.map(BigInt);
    const totals = [a + b, c + d, a + c, b + d, a + b + c + d];
    ids.forEach((id, k) => { $(id).textContent = totals[k].toString(); });
  }

  function shownStatistic(text) {
    if (text === "inf") return "∞";
    if (text === "nan") return "undefined";
    return text;
  }

  function clearResults() {
    SINGLE_COLUMNS.forEach((name) => { $(name).textContent = ""; });
    $("sentence").textContent = "";
    $("plot").replaceChildren();
    $("plot-counted").textContent = "";
    $("plot-note").textContent = "";
  }

  // Whether the odds ratio text is the null hypothesis of independence.
  function isCentral(state) {
    return Number(state.oddsRatio) === 1;
  }

  function sentenceFor(state, values, a) {
    const p = values[CHOSEN_COLUMN];
    const start = (isCentral(state) ? "Of" : "Under the hypothesised odds ratio " + state.oddsRatio +
                   ", of") + " the tables with these margins, ";
    if (state.alternative === "less") {
      return start + "those whose first cell is at most the observed " + a +
             " have total probability " + p + ".";
    }
    if (state.alternative === "greater") {
      return start + "those whose first cell is at least the observed " + a +
             " have total probability " + p + ".";
    }
    return start + "those no more probable than the observed one have total probability " + p + ".";
  }

  function update() {
    const state = readState();
    const problems = [];
    const validCounts = state.counts.map((text, k) => {
      const problem = countProblem(text);
      const input = $("count-" + COUNT_NAMES[k]);
      input.setAttribute("aria-invalid", problem ? "true" : "false");
      if (problem) problems.push("Count " + COUNT_NAMES[k] + " " + problem + ".");
      return problem === null;
    });
    const valid = validCounts.every(Boolean);
    const counts = state.counts.map((text) => text.trim().replace(/^0+(?=[0-9])/, ""));
    showMargins(valid, counts);
    const settingsProblems = settingProblems(state);
    problems.push(...settingsProblems);
    let results = valid && settingsProblems.length === 0 ? tableResults(counts, state) : null;
    if (results && results.tableProblem) {
      problems.push(results.tableProblem[0].toUpperCase() + results.tableProblem.slice(1) + ".");
      results = null;
    }
    const errors = $("count-errors");
    errors.replaceChildren(...problems.map((text) => {
      const p = document.createElement("p");
      p.textContent = text;
      return p;
    }));
    const query = stateQuery(state);
    $("permalink").href = query;
    try {
      history.replaceState(null, "", query);
    } catch (error) {
      // Some pages opened from disk may not change their address; the link still works.
    }
    const levelPercent = Number.isFinite(state.level) ? +(state.level * 100).toPrecision(10) : "";
    $("interval-label").textContent = levelPercent + "% exact interval" +
      (state.alternative === "two_sided" ? "" : " (" + state.alternative + ")");
    showHypothesis(state);
    if (!results) {
      clearResults();
      return;
    }
    const values = results.values;
    SINGLE_COLUMNS.forEach((name) => { $(name).textContent = shownStatistic(values[name]); });
    $("sentence").textContent = sentenceFor(state, values, counts[0]);
    drawPlot(counts.map(Number), state);
  }

  // The alternatives name the odds ratio they are tested against.
  function showHypothesis(state) {
    const valid = $("null-odds-ratio").getAttribute("aria-invalid") !== "true";
    const psi0 = valid && !isCentral(state) ? state.oddsRatio : "1";
    const signs = { two_sided: "≠", less: "<", greater: ">" };
    for (const option of $("alternative").options) {
      option.textContent = option.textContent.replace(/\(odds ratio . [^)]*\)/,
        "(odds ratio " + signs[option.value] + " " + psi0 + ")");
    }
  }

  // --- the plot --------------------------------------------------------------

  function hull(intervals) {
    return [Math.min(...intervals.map((x) => x[0])), Math.max(...intervals.map((x) => x[1]))];
  }

  // The first cells to draw: where the mass is on a linear scale (with the
  // observed table when it is near), down to 10^-16 of the peak and out to the
  // observed table and the edges of the counted tables on a log scale.
  function chooseView(landmarks, a, scale) {
    if (scale === "log") {
      // The end of each counted interval that faces the peak.
      const edges = landmarks.counted.map((interval) =>
        interval[0] === landmarks.support[0] ? interval[1] : interval[0]);
      return hull([landmarks.logRange, [a, a]].concat(edges.map((edge) => [edge, edge])));
    }
    const range = landmarks.linearRange;
    const width = range[1] - range[0] + 1;
    const withObserved = hull([range, [a, a]]);
    return withObserved[1] - withObserved[0] + 1 <= 3 * width + 40 ? withObserved : range;
  }

  function niceStep(span, count) {
    const raw = span / count;
    const power = Math.pow(10, Math.floor(Math.log10(raw)));
    for (const factor of [1, 2, 5, 10]) {
      if (factor * power >= raw) return factor * power;
    }
    return 10 * power;
  }

  function ticks(low, high, count, integer) {
    if (high <= low) return [low];
    let step = niceStep(high - low, count);
    if (integer) step = Math.max(1, Math.round(step));
    const values = [];
    for (let v = Math.ceil(low / step) * step; v <= high + step * 1e-9; v += step) values.push(v);
    return values;
  }

  function element(name, attributes, text) {
    const node = document.createElementNS(SVG_NS, name);
    for (const key of Object.keys(attributes)) node.setAttribute(key, attributes[key]);
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function isCounted(cell, counted) {
    return counted.some((interval) => interval[0] <= cell && cell <= interval[1]);
  }

  function probabilityLabel(log10) {
    const exponent = Math.floor(log10);
    const mantissa = Math.pow(10, log10 - exponent);
    if (exponent >= -4) return Math.pow(10, log10).toPrecision(2).replace(/\.?0+$/, "");
    return mantissa.toFixed(1) + "e" + exponent;
  }

  function drawPlot(counts, state) {
    const [a, b, c, d] = counts;
    const landmarks = engine.distribution(a, b, c, d, state.alternative, state.oddsRatio, a, a, 2);
    const view = chooseView(landmarks, a, state.scale);
    const data = engine.distribution(a, b, c, d, state.alternative, state.oddsRatio, view[0], view[1],
                                     PLOT_POINTS);
    const cells = data.cells, logs = data.log10;
    const logScale = state.scale === "log";
    const finiteLogs = logs.filter(Number.isFinite);
    const yLow = logScale ? Math.floor(Math.min(...finiteLogs, data.log10Peak - 1)) : 0;
    const yHigh = logScale ? Math.max(Math.ceil(data.log10Peak), yLow + 1)
                           : Math.pow(10, data.log10Peak) * 1.05;
    const yValue = logScale ? (log10) => log10 : (log10) => Math.pow(10, log10);
    const yTicks = logScale ? ticks(yLow, yHigh, 5, true) : ticks(0, yHigh, 4, false);
    const yLabels = yTicks.map((value) => logScale ? (value === 0 ? "1" : "1e" + value)
                                     : (value === 0 ? "0" : probabilityLabel(Math.log10(value))));
    // Room on the left for the longest label of the probability axis.
    const left = Math.max(PLOT.left, 14 + TICK_CHARACTER_WIDTH * Math.max(...yLabels.map((l) => l.length)));
    const inner = { x: left, y: PLOT.top, w: PLOT.width - left - PLOT.right,
                    h: PLOT.height - PLOT.top - PLOT.bottom };
    const bars = cells.length === view[1] - view[0] + 1 && cells.length <= BARS_UP_TO;
    // x: half a cell of room either side, so that bars at the ends fit.
    const xLow = view[0] - 0.5, xHigh = view[1] + 0.5;
    const x = (cell) => inner.x + (cell - xLow) / (xHigh - xLow) * inner.w;
    const y = (value) => inner.y + inner.h - (Math.max(value, yLow) - yLow) / (yHigh - yLow) * inner.h;
    const base = inner.y + inner.h;

    const svg = element("svg", {
      viewBox: "0 0 " + PLOT.width + " " + PLOT.height, role: "img",
      "aria-labelledby": "plot-title", class: "distribution " + state.scale,
      "data-counted": JSON.stringify(data.counted), "data-view": JSON.stringify(view),
    });
    svg.appendChild(element("title", { id: "plot-title" },
      "Distribution of the first cell from " + view[0] + " to " + view[1] +
      ", observed " + a + ", " + state.scale + " scale" +
      (isCentral(state) ? "" : ", under the odds ratio " + state.oddsRatio)));

    if (bars) {
      const width = Math.max(1, inner.w / cells.length * 0.8);
      cells.forEach((cell, k) => {
        const top = y(yValue(logs[k]));
        const rect = element("rect", {
          x: x(cell) - width / 2, y: top, width, height: Math.max(0, base - top),
          class: "bar" + (isCounted(cell, data.counted) ? " counted" : ""), "data-cell": cell,
        });
        rect.appendChild(element("title", {}, "t = " + cell + ": P = " + probabilityLabel(logs[k])));
        svg.appendChild(rect);
      });
    } else {
      // Runs of samples alike in being counted, each an area reaching half
      // way to its neighbours.
      let start = 0;
      while (start < cells.length) {
        const counted = isCounted(cells[start], data.counted);
        let end = start;
        while (end + 1 < cells.length && isCounted(cells[end + 1], data.counted) === counted) ++end;
        const left = start > 0 ? (x(cells[start - 1]) + x(cells[start])) / 2 : x(cells[start]);
        const right = end + 1 < cells.length ? (x(cells[end]) + x(cells[end + 1])) / 2 : x(cells[end]);
        let path = "M" + left + "," + base;
        path += " L" + left + "," + y(yValue(logs[start]));
        for (let k = start; k <= end; ++k) path += " L" + x(cells[k]) + "," + y(yValue(logs[k]));
        path += " L" + right + "," + y(yValue(logs[end])) + " L" + right + "," + base + " Z";
        svg.appendChild(element("path", { d: path, class: "area" + (counted ? " counted" : "") }));
        start = end + 1;
      }
    }

    // Axes.
    svg.appendChild(element("line", { x1: inner.x, y1: base, x2: inner.x + inner.w, y2: base, class: "axis" }));
    svg.appendChild(element("line", { x1: inner.x, y1: inner.y, x2: inner.x, y2: base, class: "axis" }));
    for (const cell of ticks(view[0], view[1], 6, true)) {
      svg.appendChild(element("line", { x1: x(cell), y1: base, x2: x(cell), y2: base + 5, class: "axis" }));
      svg.appendChild(element("text", { x: x(cell), y: base + 18, class: "tick x" }, String(cell)));
    }
    svg.appendChild(element("text", { x: inner.x + inner.w / 2, y: PLOT.height - 6, class: "label" },
                            "first cell t (a is observed)"));
    yTicks.forEach((value, k) => {
      const label = yLabels[k];
      svg.appendChild(element("line", { x1: inner.x - 5, y1: y(value), x2: inner.x, y2: y(value), class: "axis" }));
      svg.appendChild(element("text", { x: inner.x - 8, y: y(value) + 4, class: "tick y" }, label));
    });

    const note = $("plot-note");
    const ranges = data.counted.map((interval) => interval[0] === interval[1] ? "t = " + interval[0]
      : "t from " + interval[0] + " to " + interval[1]);
    $("plot-counted").textContent = "Shaded, the tables counted: " + ranges.join(" and ") + ".";
    note.textContent = "";
    if (a >= view[0] && a <= view[1]) {
      svg.appendChild(element("line", { x1: x(a), y1: inner.y, x2: x(a), y2: base, class: "observed" }));
      // The label on the side of the line with more room.
      const onRight = x(a) < inner.x + inner.w / 2;
      svg.appendChild(element("text", {
        x: x(a) + (onRight ? 4 : -4), y: inner.y + 12, class: "observed-label",
        "text-anchor": onRight ? "start" : "end",
      }, "observed a = " + a));
    } else {
      note.textContent = "The observed table (a = " + a + ", probability " +
        probabilityLabel(data.log10Observed) + ") lies outside this view; the log scale shows it.";
    }
    $("plot").replaceChildren(svg);
  }

  // --- many tables -----------------------------------------------------------

  let worker = null;
  let chosenFile = null;
  let downloadUrl = null;
  let startedAt = 0;

  function startWorker() {
    const url = URL.createObjectURL(new Blob([QUADRANTIAL_WORKER_SOURCE], { type: "text/javascript" }));
    const started = new Worker(url);
    started.onmessage = (event) => onWorkerMessage(event.data);
    started.onerror = (event) => finishRun("The worker failed: " + event.message);
    return started;
  }

  function finishRun(status) {
    $("run-records").disabled = false;
    $("cancel-records").disabled = true;
    $("records-status").textContent = status;
  }

  function showPreview(header, rows) {
    const table = document.createElement("table");
    const caption = document.createElement("caption");
    caption.textContent = "The first rows of the results";
    table.appendChild(caption);
    const addRow = (fields, cellName) => {
      const tr = document.createElement("tr");
      for (const field of fields) {
        const cell = document.createElement(cellName);
        if (cellName === "th") cell.scope = "col";
        cell.textContent = field;
        tr.appendChild(cell);
      }
      table.appendChild(tr);
    };
    if (header) addRow(header, "th");
    rows.forEach((row) => addRow(row, "td"));
    $("records-preview").replaceChildren(table);
  }

  function onWorkerMessage(message) {
    if (message.type === "progress") {
      $("records-progress").value = message.total ? message.done / message.total : 1;
      $("records-status").textContent = message.rows.toLocaleString("en") + " rows so far";
      return;
    }
    if (message.type === "error") {
      finishRun("Not computed: " + message.message + ".");
      return;
    }
    $("records-progress").value = 1;
    if (downloadUrl) URL.revokeObjectURL(downloadUrl);
    downloadUrl = URL.createObjectURL(message.blob);
    const link = $("records-download");
    link.href = downloadUrl;
    link.download = message.delimiter === "\t" ? "results.tsv" : "results.csv";
    link.hidden = false;
    showPreview(message.header, message.preview);
    $("records-problems").replaceChildren(...message.diagnostics.map((text) => {
      const li = document.createElement("li");
      li.textContent = text;
      return li;
    }));
    const seconds = ((performance.now() - startedAt) / 1000).toFixed(1);
    const rows = message.rows.toLocaleString("en") + (message.rows === 1 ? " row, " : " rows, ");
    finishRun(rows + message.badRows.toLocaleString("en") + " bad, in " + seconds + " s.");
  }

  function runRecords() {
    const state = readState();
    const source = chosenFile || $("records-text").value;
    const results = Array.from(document.querySelectorAll("#result-columns input:checked"))
      .map((input) => input.value);
    if (results.length === 0) {
      finishRun("Choose at least one result column.");
      return;
    }
    const problems = settingProblems(state);
    if (problems.length > 0) {
      finishRun(problems.join(" "));
      return;
    }
    if (!worker) worker = startWorker();
    $("run-records").disabled = true;
    $("cancel-records").disabled = false;
    $("records-download").hidden = true;
    $("records-progress").value = 0;
    $("records-status").textContent = "Computing…";
    startedAt = performance.now();
    worker.postMessage({
      file: source,
      options: {
        delimiter: $("delimiter").value,
        header: $("has-header").checked,
        columns: COUNT_NAMES.map((name) => $("column-" + name).value),
        results: results.join(","),
        digits: state.digits,
        level: state.level,
        alternative: state.alternative,
        oddsRatio: state.oddsRatio,
      },
    });
  }

  function cancelRecords() {
    if (worker) worker.terminate();
    worker = null;
    finishRun("Cancelled.");
  }

  function chooseFile(file) {
    chosenFile = file || null;
    $("records-status").textContent = file ? "File: " + file.name : "";
  }

  function setUpManyTables() {
    const box = $("result-columns");
    for (const name of engine.columnNames()) {
      const label = document.createElement("label");
      const input = document.createElement("input");
      input.type = "checkbox";
      input.value = name;
      input.checked = DEFAULT_RESULT_COLUMNS.includes(name);
      label.append(input, " " + name);
      box.appendChild(label);
    }
    $("run-records").addEventListener("click", runRecords);
    $("cancel-records").addEventListener("click", cancelRecords);
    $("records-file").addEventListener("change", (event) => chooseFile(event.target.files[0]));
    $("records-text").addEventListener("input", () => chooseFile(null));
    const zone = $("drop-zone");
    zone.addEventListener("dragover", (event) => { event.preventDefault(); zone.classList.add("dragging"); });
    zone.addEventListener("dragleave", () => zone.classList.remove("dragging"));
    zone.addEventListener("drop", (event) => {
      event.preventDefault();
      zone.classList.remove("dragging");
      if (event.dataTransfer.files.length > 0) chooseFile(event.dataTransfer.files[0]);
    });
  }

  // --- start -----------------------------------------------------------------

  function start(module) {
    engine = module;
    const digits = $("digits");
    for (let k = 1; k <= 17; ++k) {
      const option = document.createElement("option");
      option.value = option.textContent = String(k);
      option.selected = k === 6;
      digits.appendChild(option);
    }
    applyQuery(window.location.search);
    const form = $("table-form");
    form.addEventListener("input", update);
    form.addEventListener("change", update);
    form.addEventListener("submit", (event) => event.preventDefault());
    document.querySelectorAll('input[name="scale"]').forEach((input) =>
      input.addEventListener("change", update));
    setUpManyTables();
    update();
    document.body.dataset.ready = "true";
  }

  QuadrantialModule().then(start);
})();
