// Writes decode_reference.bin.br: what the WHATWG Encoding Standard's
// decoders (replacement mode) make of every one- and two-byte input and of a
// set of malformed and random longer inputs, for UTF-8, UTF-16LE, UTF-16BE
// and Shift_JIS. The decoder tests compare ours with it.
//
// The reference decoder is the text-encoding package, a line-by-line
// implementation of the standard with its index files:
//
//   npm pack text-encoding@0.7.0 && tar xzf text-encoding-0.7.0.tgz
//   node make_decode_reference.js package/lib/encoding.js | brotli -q 11 > decode_reference.bin.br
//
// A byte-order mark is kept as U+FEFF (ignoreBOM): our callers strip the
// mark they sniff and decode the rest as it is.
//
// Node's own TextDecoder agrees with it on UTF-8 and UTF-16 (checked below,
// the script stops otherwise); for Shift_JIS Node uses an ICU table that
// differs from the standard (0x80, 0x1A/0x1C/0x7F, unmapped pointers), so
// there only the count of differences is printed to stderr.
//
// Layout, per encoding: its name and a newline; the 256 one-byte and then the
// 65,536 two-byte inputs in ascending order, each as u8 flags (1 = malformed),
// u8 output length and the output as UTF-8; then a u32 LE count of further
// records, each u8 input length, the input, u8 flags, u8 output length and
// the output.
'use strict';
const path = require('path');
const reference = require(path.resolve(process.argv[2] || 'package/lib/encoding.js'));

const encodings = ['utf-8', 'utf-16le', 'utf-16be', 'shift_jis'];

// Hand-picked malformed cases: truncated and overlong sequences, surrogates,
// bad trail bytes, odd byte counts, Shift_JIS leads at the end.
const handPicked = {
  'utf-8': ['e381', 'f09f98', 'f09f', 'e3', 'c080', 'e08080', 'f0808080', 'eda080', 'edbfbf',
    'f4908080', 'f8888080', 'e341e38182', 'e38141', 'c2c2a9', '80808080', 'e3818241e3',
    'ffe38182', 'f09f9880', 'efbbbf41', 'e380', 'eda080edb080'],
  'utf-16le': ['00d8', '00dc', '00d800d800dc', '00d841', '00d84100', '410042', '3d', '00d800',
    '3dd800de', '00dc00d8', 'ffd8ffdf'],
  'utf-16be': ['d800', 'dc00', 'd800d800dc00', 'd80041', 'd8000041', '004100', '3d', 'd80000',
    'd83dde00', 'dc00d800', 'dbffdfff'],
  'shift_jis': ['82', '8241', '82a0', '82a082', '8220', '827f', '85', '8540', 'eb40', 'effc',
    'fc4c', 'f040', 'f9fc', 'a0', 'fd', 'fe', 'ff', '80', '81a0', '8180', '82fd', 'e0'],
};

// A small deterministic generator, so the table is the same on every run.
let seed = 20240101;
const next = () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) >>> 8;
const interesting = {
  'utf-8': [0xc2, 0xdf, 0xe0, 0xe3, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0x80, 0xbf, 0xa0, 0x9f, 0x8f, 0x90, 0x41],
  'utf-16le': [0xd8, 0xdb, 0xdc, 0xdf, 0x00, 0x41, 0x30, 0xff],
  'utf-16be': [0xd8, 0xdb, 0xdc, 0xdf, 0x00, 0x41, 0x30, 0xff],
  'shift_jis': [0x81, 0x82, 0x9f, 0xe0, 0xea, 0xeb, 0xf0, 0xfc, 0x40, 0x7e, 0x7f, 0x80, 0xa0, 0xfd, 0x0a, 0x41],
};
function randomInput(enc) {
  const n = 3 + (next() % 10);
  const bytes = [];
  for (let i = 0; i < n; i++) {
    const r = next() % 3;
    bytes.push(r === 0 ? next() % 256 : r === 1 ? 0x80 + (next() % 64) : interesting[enc][next() % interesting[enc].length]);
  }
  return Uint8Array.from(bytes);
}

function inputsFor(enc) {
  const inputs = [];
  for (let a = 0; a < 256; a++) inputs.push(Uint8Array.of(a));
  for (let a = 0; a < 256; a++) for (let b = 0; b < 256; b++) inputs.push(Uint8Array.of(a, b));
  for (const hex of handPicked[enc]) inputs.push(Uint8Array.from(Buffer.from(hex, 'hex')));
  for (let k = 0; k < 3000; k++) inputs.push(randomInput(enc));
  return inputs;
}

const chunks = [];
const record = (input, withInput, text, malformed) => {
  const out = Buffer.from(text, 'utf8');
  if (out.length > 255) throw new Error('output too long');
  const parts = [];
  if (withInput) parts.push(Buffer.of(input.length), Buffer.from(input));
  parts.push(Buffer.of(malformed, out.length), out);
  return Buffer.concat(parts);
};
const enumerated = 256 + 65536;
for (const enc of encodings) {
  const lenient = new reference.TextDecoder(enc, { ignoreBOM: true });
  const strict = new reference.TextDecoder(enc, { fatal: true, ignoreBOM: true });
  const native = new TextDecoder(enc, { ignoreBOM: true });
  const inputs = inputsFor(enc);
  chunks.push(Buffer.from(enc + '\n'));
  let nativeDiffers = 0;
  inputs.forEach((input, i) => {
    if (i === enumerated) {
      const count = Buffer.alloc(4);
      count.writeUInt32LE(inputs.length - enumerated);
      chunks.push(count);
    }
    const text = lenient.decode(input);
    let malformed = 0;
    try { strict.decode(input); } catch (e) { malformed = 1; }
    if (native.decode(input) !== text) nativeDiffers++;
    chunks.push(record(input, i >= enumerated, text, malformed));
  });
  process.stderr.write(`${enc}: ${inputs.length} inputs, Node's TextDecoder differs on ${nativeDiffers}\n`);
  if (nativeDiffers && enc !== 'shift_jis') throw new Error(`Node and the reference disagree on ${enc}`);
}
process.stdout.write(Buffer.concat(chunks));
