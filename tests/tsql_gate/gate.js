#!/usr/bin/env node
// T-SQL syntax gate.
//
// Reads JSON lines, one per statement, from stdin or from the files named on the command line:
//   {"type":"statement","file":"DBU190201.sql","n":1,"text":"..."}
// Lines of any other "type" are ignored. Every statement is parsed on its own with the
// T-SQL grammar of antlr4ts-sql@1.1.0 (TSqlLexer over a CaseChangingStream in upper case,
// TSQLGrammar.TSqlParser, rule tsql_file). Every syntax error is reported with script name,
// statement number, position inside the statement and the parser's message.
//
// Exit status: 0 all statements parse; 1 a syntax error, unreadable input or no statement at
// all (an empty input means the splitter failed); 77 the grammar packages are not installed
// (run `npm ci` in tests/tsql_gate); CTest shows that as a skip (SKIP_RETURN_CODE 77).
//
// Options: --expect=N  also fail unless exactly N statements were read.
//          --quiet     print only errors and the summary line.
'use strict';

const fs = require('fs');
const path = require('path');

const SKIP = 77;

let sql;
let antlr;
try {
  sql = require('antlr4ts-sql');
  antlr = require('antlr4ts');
} catch (e) {
  console.log(`SKIP: the T-SQL grammar is not installed (${e.code || e.message}); ` +
              `run "npm ci" in ${path.relative(process.cwd(), __dirname) || '.'}`);
  process.exit(SKIP);
}
const { PredictionMode } = require('antlr4ts/atn/PredictionMode');

// The package's CaseChangingStream hands getText(interval) on as getText(a, b), which
// ANTLRInputStream does not understand, so token texts (and with them the parser's messages)
// come out as "<type>". The subclass passes the interval itself; everything else, the upper
// casing of the look-ahead included, is the package's.
class CaseChangingStream extends sql.CaseChangingStream {
  getText(interval) {
    return this._stream.getText(interval);
  }
}

function parseArgs(argv) {
  const opts = { files: [], expect: null, quiet: false };
  for (const a of argv) {
    if (a.startsWith('--expect=')) opts.expect = Number(a.slice('--expect='.length));
    else if (a === '--quiet') opts.quiet = true;
    else if (a === '-') opts.files.push('-');
    else opts.files.push(a);
  }
  return opts;
}

function readAll(files) {
  if (files.length === 0) return [{ name: '<stdin>', text: fs.readFileSync(0, 'utf8') }];
  return files.map((f) => ({ name: f, text: fs.readFileSync(f === '-' ? 0 : f, 'utf8') }));
}

class Collector {
  constructor() { this.errors = []; }
  syntaxError(recognizer, offendingSymbol, line, charPositionInLine, msg) {
    // "expecting {...}" may list hundreds of tokens; keep the start of the set.
    const m = /^(.*expecting \{)(.*)\}$/s.exec(msg);
    if (m && m[2].length > 160) {
      const shown = m[2].slice(0, 160).replace(/,[^,]*$/, '');
      msg = `${m[1]}${shown}, ...}`;
    }
    this.errors.push({ line, col: charPositionInLine + 1, msg });
  }
}

// Parses one statement; returns the list of syntax errors (empty when it parses).
// A fast SLL pass with bail-out first; only when it fails the full LL pass with the default
// error strategy runs and its messages are the ones reported.
function parseStatement(text) {
  const makeParser = (collector) => {
    const chars = new antlr.ANTLRInputStream(text);
    const lexer = new sql.TSqlLexer(new CaseChangingStream(chars, true));
    lexer.removeErrorListeners();
    lexer.addErrorListener(collector);
    const tokens = new antlr.CommonTokenStream(lexer);
    const parser = new sql.TSQLGrammar.TSqlParser(tokens);
    parser.removeErrorListeners();
    parser.addErrorListener(collector);
    return parser;
  };

  const fast = new Collector();
  const p1 = makeParser(fast);
  p1.interpreter.setPredictionMode(PredictionMode.SLL);
  p1.errorHandler = new antlr.BailErrorStrategy();
  try {
    p1.tsql_file();
    if (fast.errors.length === 0) return [];
  } catch (e) {
    // fall through to the full pass
  }

  const full = new Collector();
  const p2 = makeParser(full);
  p2.interpreter.setPredictionMode(PredictionMode.LL);
  try {
    p2.tsql_file();
  } catch (e) {
    full.errors.push({ line: 0, col: 0, msg: `parser aborted: ${e.message}` });
  }
  return full.errors;
}

function main() {
  const opts = parseArgs(process.argv.slice(2));
  let inputs;
  try {
    inputs = readAll(opts.files);
  } catch (e) {
    console.error(`gate: cannot read input: ${e.message}`);
    return 1;
  }

  let statements = 0;
  let failed = 0;
  let badInput = 0;
  const perFile = new Map();
  for (const input of inputs) {
    const lines = input.text.split(/\r?\n/);
    lines.forEach((raw, i) => {
      if (raw.trim() === '') return;
      let rec;
      try {
        rec = JSON.parse(raw);
      } catch (e) {
        console.error(`gate: ${input.name}:${i + 1}: not a JSON line: ${e.message}`);
        badInput++;
        return;
      }
      if (!rec || rec.type !== 'statement') return;
      if (typeof rec.text !== 'string') {
        console.error(`gate: ${input.name}:${i + 1}: statement without text`);
        badInput++;
        return;
      }
      statements++;
      const file = rec.file === undefined ? '?' : rec.file;
      perFile.set(file, (perFile.get(file) || 0) + 1);
      const errors = parseStatement(rec.text);
      if (errors.length > 0) {
        failed++;
        for (const err of errors) {
          console.log(`${file}: statement ${rec.n}: line ${err.line}:${err.col}: ${err.msg}`);
        }
      }
    });
  }

  if (!opts.quiet) {
    for (const [file, count] of perFile) console.log(`${file}: ${count} statement(s)`);
  }
  let status = 0;
  if (badInput > 0) status = 1;
  if (statements === 0) {
    console.log('gate: no statement read (did the splitter fail?)');
    status = 1;
  }
  if (opts.expect !== null && statements !== opts.expect) {
    console.log(`gate: expected ${opts.expect} statement(s), read ${statements}`);
    status = 1;
  }
  if (failed > 0) status = 1;
  console.log(`gate: ${statements} statement(s), ${failed} with syntax errors` +
              (status === 0 ? ': OK' : ': FAILED'));
  return status;
}

process.exitCode = main();
