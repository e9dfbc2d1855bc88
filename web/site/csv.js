// Delimited text as RFC 4180 reads it: a quoted field may hold the delimiter,
// doubled quotes and line breaks; records end in LF or CRLF.
"use strict";

var Delimited = (function () {
  // The delimiter of text: a tab if its first line has one, else whichever of
  // comma and semicolon it has more of (comma on a tie).
  function detectDelimiter(text) {
    let commas = 0, semicolons = 0, quoted = false;
    for (let i = 0; i < text.length; ++i) {
      const ch = text[i];
      if (ch === '"') quoted = !quoted;
      else if (quoted) continue;
      else if (ch === "\n") break;
      else if (ch === "\t") return "\t";
      else if (ch === ",") ++commas;
      else if (ch === ";") ++semicolons;
    }
    return semicolons > commas ? ";" : ",";
  }

  // Calls onRecord(fields, end) for each record of text from position start,
  // where end is the position after the record, until onRecord returns false
  // or the text ends; returns the position where it stopped. A record that
  // holds nothing but one empty field (a blank line) is skipped. Throws an
  // Error for a quote that is never closed.
  function forEachRecord(text, delimiter, start, onRecord) {
    const length = text.length;
    let pos = start;
    if (pos === 0 && text.charCodeAt(0) === 0xfeff) pos = 1;
    while (pos < length) {
      const fields = [];
      let field = "";
      let ended = false;
      while (!ended) {
        if (text[pos] === '"') {
          const opening = pos;
          ++pos;
          for (;;) {
            const quote = text.indexOf('"', pos);
            if (quote < 0) {
              throw new Error("a quoted field opened at character " + (opening + 1) +
                              " is never closed");
            }
            field += text.slice(pos, quote);
            pos = quote + 1;
            if (text[pos] === '"') {
              field += '"';
              ++pos;
            } else {
              break;
            }
          }
        }
        // The rest of the field, up to a delimiter or the end of the line.
        let next = pos;
        while (next < length) {
          const ch = text[next];
          if (ch === delimiter || ch === "\n") break;
          ++next;
        }
        field += text.slice(pos, next);
        if (next >= length || text[next] === "\n") {
          if (field.endsWith("\r")) field = field.slice(0, -1);
          ended = true;
        }
        fields.push(field);
        field = "";
        pos = next + 1;
      }
      const blank = fields.length === 1 && fields[0] === "";
      if (!blank && onRecord(fields, Math.min(pos, length)) === false) return Math.min(pos, length);
    }
    return length;
  }

  // A field as a record of this delimiter writes it: quoted when it holds
  // the delimiter, a quote or a line break.
  function quoteField(field, delimiter) {
    if (field.indexOf(delimiter) < 0 && !/["\r\n]/.test(field)) return field;
    return '"' + field.replace(/"/g, '""') + '"';
  }

  return { detectDelimiter, forEachRecord, quoteField };
})();
