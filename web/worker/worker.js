// The worker that processes many tables: it reads delimited text, hands the
// counts to the engine in chunks and builds the output with the results
// appended. It follows quadrantial.js and csv.js in one script.
"use strict";

const ROWS_PER_CHUNK = 4000;
const PREVIEW_ROWS = 20;
const DIAGNOSTICS_KEPT = 200;
const COUNT_NAMES = ["a", "b", "c", "d"];

let engine = null;
const engineReady = QuadrantialModule().then((module) => { engine = module; });

// The 0-based field of a column given by name (as the header spells it, or
// case-insensitively) or by number from 1.
function columnIndex(choice, header, which) {
  const text = String(choice).trim();
  if (/^[0-9]+$/.test(text)) {
    const number = Number(text);
    if (number < 1) throw new Error("column " + which + ": numbers start at 1");
    return number - 1;
  }
  if (!header) throw new Error("column " + which + ": '" + text + "' names a column, but the data have no header");
  let index = header.indexOf(text);
  if (index < 0) index = header.findIndex((name) => name.trim().toLowerCase() === text.toLowerCase());
  if (index < 0) throw new Error("column " + which + ": no column is named '" + text + "'");
  return index;
}

// The columns of a, b, c and d: as chosen, else those named a, b, c and d in
// the header, else the first four.
function countColumns(choices, header) {
  return COUNT_NAMES.map((name, k) => {
    const choice = (choices[k] || "").trim();
    if (choice !== "") return columnIndex(choice, header, name);
    if (header) {
      const named = header.findIndex((field) => field.trim().toLowerCase() === name);
      if (named >= 0) return named;
    }
    return k;
  });
}

// A count field as one tab-separated field: a tab or line break inside it
// becomes a space, which the engine's reader then refuses.
function asTabField(field) {
  return field === undefined ? "" : field.replace(/[\t\r\n]/g, " ");
}

// The engine's message about a record, with the row and the column named.
function describeProblem(line, header, columns) {
  const match = /^[^:]*: [^:]*:([0-9]+): field [0-9]+ \(([abcd])\) (.*)$/.exec(line);
  if (!match) {
    const record = /^[^:]*: [^:]*:([0-9]+): (.*)$/.exec(line);
    return record ? "row " + record[1] + ": " + record[2] : line;
  }
  const k = COUNT_NAMES.indexOf(match[2]);
  const column = header ? '"' + header[columns[k]] + '"' : "column " + (columns[k] + 1);
  return "row " + match[1] + ": " + match[2] + " (" + column + ") " + match[3];
}

function run(text, options) {
  const delimiter = options.delimiter === "auto" ? Delimited.detectDelimiter(text) : options.delimiter;
  const resultNames = options.results.split(",");
  let header = null;
  let position = 0;
  if (options.header) {
    position = Delimited.forEachRecord(text, delimiter, 0, (fields) => { header = fields; return false; });
    if (!header) throw new Error("the data are empty");
  }
  const columns = countColumns(options.columns, header);
  const parts = [];
  const preview = [];
  const diagnostics = [];
  let rows = 0, badRows = 0, problems = 0;
  const outputHeader = header ? header.concat(resultNames) : null;
  if (outputHeader) parts.push(outputHeader.map((f) => Delimited.quoteField(f, delimiter)).join(delimiter) + "\n");

  let chunkRecords = [];
  let chunkText = "";
  const flush = (end) => {
    if (chunkRecords.length === 0) return;
    const firstRow = rows + 1;
    const result = engine.processRecords(chunkText, options.results, options.digits, options.level,
                                         options.alternative, options.oddsRatio, firstRow,
                                         [1, 2, 3, 4]);
    if (result.problem) throw new Error(result.problem);
    const lines = result.output.split("\n");
    let out = "";
    for (let i = 0; i < chunkRecords.length; ++i) {
      const values = lines[i].split("\t").slice(5);
      const record = chunkRecords[i];
      out += record.map((f) => Delimited.quoteField(f, delimiter)).join(delimiter) + delimiter +
             values.join(delimiter) + "\n";
      if (preview.length < PREVIEW_ROWS) preview.push(record.concat(values));
    }
    parts.push(out);
    rows += chunkRecords.length;
    badRows += result.badRecords;
    if (result.diagnostics) {
      for (const line of result.diagnostics.split("\n")) {
        if (line === "") continue;
        ++problems;
        if (diagnostics.length < DIAGNOSTICS_KEPT) diagnostics.push(describeProblem(line, header, columns));
      }
    }
    chunkRecords = [];
    chunkText = "";
    postMessage({ type: "progress", done: end, total: text.length, rows });
  };
  let lastEnd = position;
  Delimited.forEachRecord(text, delimiter, position, (fields, end) => {
    chunkRecords.push(fields);
    chunkText += (rows + chunkRecords.length) + "\t" +
                 columns.map((index) => asTabField(fields[index])).join("\t") + "\n";
    lastEnd = end;
    if (chunkRecords.length === ROWS_PER_CHUNK) flush(end);
  });
  flush(lastEnd);
  const type = delimiter === "\t" ? "text/tab-separated-values" : "text/csv";
  return {
    type: "done",
    blob: new Blob(parts, { type }),
    header: outputHeader,
    preview,
    rows,
    badRows,
    problems,
    diagnostics,
    delimiter,
  };
}

onmessage = async (event) => {
  const { file, options } = event.data;
  try {
    const text = typeof file === "string" ? file : await file.text();
    await engineReady;
    postMessage(run(text, options));
  } catch (error) {
    postMessage({ type: "error", message: error.message });
  }
};
