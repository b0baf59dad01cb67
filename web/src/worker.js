// The page's worker: it holds the WebAssembly run (the tool's rooms and the
// library) and the files the user gave, read in slices when the run asks
// for bytes (WORKERFS: File.slice with FileReaderSync), never whole. It
// answers the page's requests one at a time; Cancel ends the worker.
'use strict';
importScripts('tabrix.js', 'vendor/client-zip.js');

let run = null;
const ready = TabrixModule({
  locateFile: (name) => name,
  print: () => {},
  printErr: () => {},
}).then((module) => {
  run = module;
  readInPieces(module.FS.filesystems.WORKERFS);
});

// The run reads a message block by block; each FileReaderSync call costs far
// more than the bytes it brings (about 0.6 ms a call, 1.3 to 1.5 ms a MiB in
// 8 or 16 MiB pieces, 11 ms a MiB in 64 KiB ones). So the file is read in
// pieces kept for a while, each starting where a read missed: 64 KiB for a
// read here or there (the rejoin's text checks and the tree go back to
// blocks all over the file, a few KiB at a time), and twice the piece it
// follows for a read that goes on where a kept piece ends, up to 16 MiB (the
// scan and the list sweep the whole file). A piece stops where a kept one
// begins, so that no byte is fetched twice while it is kept; what is kept
// stays within a budget, the least recently used piece leaving first.
// A File is a snapshot that cannot change under the page (a changed file
// fails to read), so a kept piece is never stale. Each piece is read as an
// ArrayBuffer, twice as quick as a string that is then copied byte by byte,
// and its memory is given back the moment it leaves: transferred to a port
// that is closed, which drops it. Left to the collector, the buffers of a
// scan (one call that keeps the worker busy from start to end) would pile
// up by hundreds of MiB before a full collection came.
const FIRST = 1 << 16;
const LONGEST = 1 << 24;
const KEPT = 1 << 25;
// A read this far past a kept piece's end still follows on from it.
const FOLLOWS = 1 << 16;
function readInPieces(workerfs) {
  const reader = new FileReaderSync();
  const drop = new MessageChannel();
  drop.port2.close();
  const release = (bytes) => drop.port1.postMessage(bytes.buffer, [bytes.buffer]);
  // The kept pieces of each file, in file order: { from, end, bytes, used }.
  const files = new Map(); // node id -> pieces
  let keptBytes = 0;
  let clock = 0;
  let lastHit = null;
  const piecesOf = (node) => {
    let list = files.get(node.id);
    if (!list) files.set(node.id, (list = []));
    return list;
  };
  // The index of the first piece that ends after `at`.
  const after = (list, at) => {
    let lo = 0;
    let hi = list.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (list[mid].end <= at) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  const evictOne = () => {
    let oldest = null;
    let owner = null;
    for (const list of files.values()) {
      for (const p of list) {
        if (!oldest || p.used < oldest.used) {
          oldest = p;
          owner = list;
        }
      }
    }
    owner.splice(owner.indexOf(oldest), 1);
    keptBytes -= oldest.bytes.length;
    if (lastHit === oldest) lastHit = null;
    release(oldest.bytes);
  };
  const fetch = (node, list, i, at) => {
    // Twice the piece this read follows on from, else a short one.
    let length = FIRST;
    if (i > 0) {
      const before = list[i - 1];
      if (at - before.end <= FOLLOWS) length = Math.min(LONGEST, Math.max(FIRST, 2 * (before.end - before.from)));
    }
    let end = Math.min(node.size, at + length);
    if (i < list.length && list[i].from < end) end = list[i].from;
    while (keptBytes + (end - at) > KEPT && keptBytes > 0) evictOne();
    const bytes = new Uint8Array(reader.readAsArrayBuffer(node.contents.slice(at, end)));
    const piece = { from: at, end: at + bytes.length, bytes, used: 0 };
    // Evicting may have moved the neighbours: place it again.
    list.splice(after(list, at), 0, piece);
    keptBytes += bytes.length;
    return piece;
  };
  const pieceAt = (node, at) => {
    if (lastHit && lastHit.node === node.id && lastHit.from <= at && at < lastHit.end) return lastHit;
    const list = piecesOf(node);
    const i = after(list, at);
    const piece = i < list.length && list[i].from <= at ? list[i] : fetch(node, list, i, at);
    piece.node = node.id;
    lastHit = piece;
    return piece;
  };
  workerfs.stream_ops.read = (stream, buffer, offset, length, position) => {
    const node = stream.node;
    if (position >= node.size) return 0;
    const end = Math.min(node.size, position + length);
    let at = position;
    while (at < end) {
      const piece = pieceAt(node, at);
      piece.used = ++clock;
      if (piece.end <= at) break; // the file gave fewer bytes than it has
      const take = Math.min(end, piece.end) - at;
      buffer.set(piece.bytes.subarray(at - piece.from, at - piece.from + take), offset + (at - position));
      at += take;
    }
    return at - position;
  };
}

self.tabrixProgress = (percent) => post({ op: 'progress', stage: 'scan', done: percent, total: 100 });

function post(message, transfer) {
  self.postMessage(message, transfer || []);
}

// A C string the module owns until its next answer.
function call(name, ...args) {
  return run['_' + name](...args);
}

function withText(text, f) {
  const size = run.lengthBytesUTF8(text) + 1;
  const at = run._malloc(size);
  run.stringToUTF8(text, at, size);
  try {
    return f(at);
  } finally {
    run._free(at);
  }
}

function json(pointer) {
  return JSON.parse(run.UTF8ToString(pointer));
}

const MOUNT = '/in';
let mounted = false;
let store = false;

function mount(files) {
  if (mounted) {
    run.FS.chdir('/');
    run.FS.unmount(MOUNT);
    run.FS.rmdir(MOUNT);
  }
  run.FS.mkdir(MOUNT);
  // Each file under the path it was picked with (a folder's files under
  // the folder's name), its time the file's lastModified.
  const blobs = files.map((f) => ({ name: f.path, data: f.file }));
  run.FS.mount(run.FS.filesystems.WORKERFS, { blobs }, MOUNT);
  // Paths relative to the mount: the run names files as the user gave them.
  run.FS.chdir(MOUNT);
  mounted = true;
}

function discover(files, folderPicked) {
  mount(files);
  const tops = new Set();
  for (const f of files) {
    tops.add(folderPicked ? f.path.split('/')[0] : f.path);
  }
  store = folderPicked || files.length > 1;
  const paths = [...tops].sort();
  return withText(paths.join('\n'), (at) => json(call('page_discover', at)));
}

let openNow = -1; // the folder the module holds open

function openFolder(i) {
  openNow = i;
  openedNow = json(call('page_open', i));
  return openedNow;
}

// A moment between pieces of work: the worker hears what came meanwhile
// and the collector has room for the rows' garbage.
const breath = () => new Promise((resolve) => setTimeout(resolve, 0));

async function listFolder(i, entries) {
  // Each batch of rows is a message to the page and a moment's pause.
  const batch = 1000;
  for (let from = 0; from < entries; from += batch) {
    const rows = json(call('page_rows', i, from, batch));
    post({ op: 'rows', folder: i, rows, done: Math.min(entries, from + batch), total: entries });
    await breath();
  }
}

// The bytes of an answer of the module, copied out of its memory.
function bytesAt(pointer, length) {
  return run.HEAPU8.slice(pointer, pointer + length);
}

function messageBytes(folder, index, raw) {
  const lengthAt = run._malloc(4);
  try {
    const at = call('page_bytes', folder, index, raw ? 1 : 0, lengthAt);
    const length = run.HEAP32[lengthAt >> 2];
    return bytesAt(at, length);
  } finally {
    run._free(lengthAt);
  }
}

// An attachment's encoded body decoded by the tool's rule (the module's).
function decodeBody(encoding, body, closed) {
  const at = run._malloc(Math.max(1, body.length));
  const lengths = run._malloc(8);
  try {
    run.HEAPU8.set(body, at);
    const answer = withText(encoding, (name) =>
      call('page_decode', name, at, body.length, closed ? 1 : 0, lengths, lengths + 4));
    const headLength = run.HEAP32[lengths >> 2];
    const bodyLength = run.HEAP32[(lengths >> 2) + 1];
    if (!headLength) return { failed: true };
    const head = JSON.parse(new TextDecoder().decode(run.HEAPU8.subarray(answer, answer + headLength)));
    head.data = bytesAt(answer + headLength, bodyLength).buffer;
    return head;
  } finally {
    run._free(lengths);
    run._free(at);
  }
}

const KIND = { mbox: 0, eml: 1, maildir: 2 };

// The files of one folder's export, one message at a time.
function* exportFiles(kind) {
  const lengths = run._malloc(8);
  try {
    for (;;) {
      const at = call('page_export_next', KIND[kind], lengths, lengths + 4);
      const headLength = run.HEAP32[lengths >> 2];
      const bodyLength = run.HEAP32[(lengths >> 2) + 1];
      if (headLength === 0) return;
      const head = JSON.parse(new TextDecoder().decode(run.HEAPU8.subarray(at, at + headLength)));
      // A view of the module's memory, good until the next call.
      head.body = run.HEAPU8.subarray(at + headLength, at + headLength + bodyLength);
      yield head;
    }
  } finally {
    run._free(lengths);
  }
}

let cancelled = false;

// An export's bytes go out in batches of 4 MiB gathered in one buffer. For
// a download the worker makes the Blob itself, part by part (a Blob copies
// what it is given, so the buffer serves again and no garbage piles up
// while the export keeps the worker busy); for a file the page writes, each
// batch goes to the page, and the worker waits while more than two are on
// their way to the disk.
const BATCH = 4 << 20;
const batch = new Uint8Array(BATCH);
let batched = 0;
let parts = null; // the download's Blob parts, or null when the page writes
let unacknowledged = 0;
let acknowledged = null;
function acknowledge() {
  unacknowledged--;
  if (acknowledged) acknowledged();
}
async function send(bytes) {
  for (let at = 0; at < bytes.length; ) {
    const take = Math.min(bytes.length - at, BATCH - batched);
    batch.set(bytes.subarray(at, at + take), batched);
    batched += take;
    at += take;
    if (batched === BATCH) await flush();
  }
}
async function flush() {
  if (!batched) return;
  if (parts) {
    parts.push(new Blob([batch.subarray(0, batched)]));
    batched = 0;
    return;
  }
  const data = batch.slice(0, batched);
  batched = 0;
  unacknowledged++;
  post({ op: 'chunk', data: data.buffer }, [data.buffer]);
  while (unacknowledged > 2) await new Promise((resolve) => (acknowledged = resolve));
  acknowledged = null;
}

async function pipe(stream) {
  const reader = stream.getReader();
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return flush();
    await send(value);
  }
}

let openedNow = null; // what opening it answered

function openForExport(i, kind) {
  // The folder on show is open already: no second scan.
  const opened = openNow === i && openedNow ? openedNow : openFolder(i);
  if (opened.why) {
    post({ op: 'problem', text: opened.why });
    return null;
  }
  call('page_export_begin', i, KIND[kind]);
  return opened;
}

async function exportMbox(i) {
  if (!openForExport(i, 'mbox')) return;
  let written = 0;
  for (const file of exportFiles('mbox')) {
    if (file.error) {
      post({ op: 'problem', text: file.error });
      continue;
    }
    written++;
    await send(file.body);
    if (written % 200 === 0) post({ op: 'progress', stage: 'export', done: file.index, total: 0 });
    if (written % 50 === 0) await breath();
  }
  await flush();
}

// The tree `tabrix extract PATHS... -o DIR` writes (kind "eml"), or the
// Maildir (kind "maildir"), as zip entries.
async function* zipEntries(folders, kind) {
  let done = 0;
  for (const f of folders) {
    const opened = openForExport(f.i, kind);
    if (!opened) continue;
    let prefix = '';
    if (kind === 'eml') prefix = store ? f.name + '/' : '';
    else prefix = f.inbox || !store ? '' : '.' + f.maildir + '/';
    if (kind === 'maildir') {
      for (const dir of ['new/', 'tmp/']) yield { name: prefix + dir };
    }
    // A Maildir++ folder says it is one.
    if (kind === 'maildir' && prefix) yield { name: prefix + 'maildirfolder', input: new Uint8Array(0) };
    for (const file of exportFiles(kind)) {
      if (file.error) {
        post({ op: 'problem', text: f.name + ': ' + file.error });
        continue;
      }
      const name = kind === 'eml' ? prefix + file.name : prefix + 'cur/' + file.name;
      const entry = { name, input: file.body.slice() };
      if (file.time !== undefined) entry.lastModified = new Date(file.time * 1000);
      yield entry;
      if (++done % 200 === 0) post({ op: 'progress', stage: 'export', done, total: 0 });
      if (done % 50 === 0) await breath();
    }
    if (kind === 'maildir') {
      const keywords = run.UTF8ToString(call('page_maildir_keywords'));
      if (keywords) yield { name: prefix + 'dovecot-keywords', input: keywords };
    }
  }
}

async function handle(message) {
  await ready;
  switch (message.op) {
    case 'discover': {
      const found = discover(message.files, message.folderPicked);
      post({ op: 'discovered', ...found, store });
      break;
    }
    case 'folder': {
      const opened = openFolder(message.folder);
      post({ op: 'opened', folder: message.folder, ...opened });
      if (!opened.why) await listFolder(message.folder, opened.entries);
      post({ op: 'listed', folder: message.folder });
      break;
    }
    case 'bytes': {
      // The folder shown is open, unless an export opened others since.
      if (openNow !== message.folder) openFolder(message.folder);
      const data = messageBytes(message.folder, message.index, message.raw);
      post({ op: 'bytes', id: message.id, data: data.buffer }, [data.buffer]);
      break;
    }
    case 'decode': {
      const decoded = decodeBody(message.encoding, new Uint8Array(message.body), message.closed);
      post({ op: 'decoded', id: message.id, ...decoded }, decoded.data ? [decoded.data] : []);
      break;
    }
    case 'export': {
      batched = 0;
      unacknowledged = 0;
      parts = message.download ? [] : null;
      if (message.kind === 'mbox') {
        await exportMbox(message.folder);
      } else {
        const stream = downloadZip(zipEntries(message.folders, message.kind === "zip" ? "eml" : "maildir")).body;
        await pipe(stream);
      }
      const blob = parts && new Blob(parts);
      parts = null;
      post({ op: 'exported', id: message.id, blob });
      break;
    }
  }
}

// One request at a time, in order.
let queue = Promise.resolve();
self.onmessage = (event) => {
  // A batch of an export taken by the page: heard at once, not queued.
  if (event.data.op === 'ack') return acknowledge();
  queue = queue.then(() =>
    handle(event.data).catch((error) => post({ op: 'failed', text: String(error && error.message || error) })),
  );
};
