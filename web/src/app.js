// The page: files in, the folders and their messages shown, the downloads
// out. The run itself is the worker's (worker.js); this script draws what it
// answers. Everything stays on this machine.
import { showPreview, closePreview } from './preview.js';
import { Grid } from './grid.js';
import { Saver } from './saver.js';

const $ = (id) => document.getElementById(id);

let worker = null;
let given = null; // {files, folderPicked}: what to hand a new worker
let folders = [];
let shown = -1; // the folder in the table
let rows = [];
let requests = new Map();
let nextId = 1;
let saver = null;

const grid = new Grid($('grid'), $('spacer'), {
  onOpen: (row) => openMessage(row),
});

function startWorker() {
  worker = new Worker('worker.js');
  worker.onmessage = (event) => answer(event.data);
  worker.onerror = (event) => {
    problem('The page stopped working on this file: ' + (event.message || 'the worker failed'));
    finishWork();
  };
}

function post(message) {
  if (!worker) startWorker();
  worker.postMessage(message);
}

function ask(message) {
  const id = nextId++;
  return new Promise((resolve) => {
    requests.set(id, resolve);
    post({ ...message, id });
  });
}

// --- progress, with time left, and Cancel --------------------------------
let work = null;
function startWork(label) {
  work = { started: performance.now(), label };
  $('progress-label').textContent = label;
  $('progress').value = 0;
  $('progress').removeAttribute('value');
  $('time-left').textContent = '';
  $('work').hidden = false;
}
function progress(done, total) {
  if (!work) return;
  if (!total) {
    $('progress').removeAttribute('value');
    $('time-left').textContent = done ? done + ' messages written' : '';
    return;
  }
  $('progress').max = total;
  $('progress').value = done;
  const spent = (performance.now() - work.started) / 1000;
  if (done > 0 && spent > 1) {
    const left = Math.max(0, Math.round((spent * (total - done)) / done));
    $('time-left').textContent = 'about ' + (left < 60 ? left + ' s' : Math.round(left / 60) + ' min') + ' left';
  }
}
function finishWork() {
  work = null;
  $('work').hidden = true;
}
$('cancel').addEventListener('click', () => {
  // The run is busy in the worker: ending it is what stops it at once.
  if (worker) worker.terminate();
  worker = null;
  if (saver) saver.abort();
  saver = null;
  for (const resolve of requests.values()) resolve(null);
  requests.clear();
  finishWork();
  status('Cancelled.');
  if (given) post({ op: 'discover', ...given });
});

function status(text) {
  $('status').textContent = text;
}
function problem(text) {
  const li = document.createElement('li');
  li.textContent = text;
  $('problems').append(li);
}

// --- answers of the worker ------------------------------------------------
function answer(m) {
  switch (m.op) {
    case 'progress':
      if (m.stage === 'scan') progress(m.done, m.total);
      else progress(m.done, 0);
      break;
    case 'discovered':
      showFolders(m);
      break;
    case 'opened':
      if (m.folder !== shown) break;
      if (m.why) {
        problem(m.why);
        finishWork();
        status(m.why);
        break;
      }
      if (m.note) problem(m.note);
      folders[m.folder].entries = m.entries;
      startWork('Reading ' + folders[m.folder].name);
      rows = [];
      break;
    case 'rows':
      if (m.folder !== shown) break;
      for (const r of m.rows) rows.push(r);
      progress(m.done, m.total);
      grid.setRows(rows);
      break;
    case 'listed':
      if (m.folder !== shown) break;
      finishWork();
      describeFolder(m.folder);
      break;
    case 'problem':
      problem(m.text);
      break;
    case 'chunk':
      // Taken once written, so that the worker waits on a slow disk.
      Promise.resolve(saver && saver.write(new Uint8Array(m.data))).finally(() => worker && worker.postMessage({ op: 'ack' }));
      break;
    case 'failed':
      problem(m.text);
      finishWork();
      break;
    default:
      if (m.id && requests.has(m.id)) {
        const resolve = requests.get(m.id);
        requests.delete(m.id);
        resolve(m);
      }
  }
}

// --- open ---------------------------------------------------------------
function give(files, folderPicked) {
  if (!files.length) return;
  $('problems').textContent = '';
  given = { files, folderPicked };
  startWork('Looking at ' + (files.length === 1 ? files[0].path : files.length + ' files'));
  post({ op: 'discover', ...given });
}

$('files').addEventListener('change', (e) => {
  give([...e.target.files].map((file) => ({ file, path: file.name })), false);
  e.target.value = '';
});
$('store').addEventListener('change', (e) => {
  give([...e.target.files].map((file) => ({ file, path: file.webkitRelativePath || file.name })), true);
  e.target.value = '';
});

const drop = $('drop');
drop.addEventListener('dragover', (e) => {
  e.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', async (e) => {
  e.preventDefault();
  drop.classList.remove('over');
  const files = [];
  let folderPicked = false;
  const walk = async (entry, path) => {
    if (entry.isFile) {
      const file = await new Promise((ok, fail) => entry.file(ok, fail));
      files.push({ file, path });
    } else if (entry.isDirectory) {
      folderPicked = true;
      const reader = entry.createReader();
      for (;;) {
        const batch = await new Promise((ok, fail) => reader.readEntries(ok, fail));
        if (!batch.length) break;
        for (const child of batch) await walk(child, path + '/' + child.name);
      }
    }
  };
  const entries = [...e.dataTransfer.items].map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry());
  if (entries.every(Boolean)) {
    for (const entry of entries) await walk(entry, entry.name);
  } else {
    for (const file of e.dataTransfer.files) files.push({ file, path: file.name });
  }
  give(files, folderPicked);
});

// --- folders ------------------------------------------------------------
function showFolders(m) {
  finishWork();
  folders = m.folders.map((f, i) => ({ ...f, i }));
  for (const o of m.others) problem(o.path + ' ' + o.why);
  for (const e of m.errors) problem(e);
  const list = $('folders');
  list.textContent = '';
  folders.forEach((f, i) => {
    const li = document.createElement('li');
    const b = document.createElement('button');
    b.type = 'button';
    b.id = 'folder-' + i;
    b.textContent = f.name;
    b.addEventListener('click', () => showFolder(i));
    li.append(b);
    list.append(li);
  });
  $('results').hidden = folders.length === 0;
  if (!folders.length) {
    status(m.others.length ? 'No mail folder among these files.' : 'Nothing to read.');
    return;
  }
  showFolder(0);
}

function showFolder(i) {
  shown = i;
  rows = [];
  grid.setRows(rows);
  closePreview();
  folders.forEach((f, k) => $('folder-' + k).setAttribute('aria-current', String(k === i)));
  $('messages').hidden = false;
  $('messages-title').textContent = 'Messages in ' + folders[i].name;
  $('mbox').textContent = 'Download ' + folders[i].mbox + ' (mbox)';
  startWork('Scanning ' + folders[i].name);
  post({ op: 'folder', folder: i });
}

function describeFolder(i) {
  const f = folders[i];
  const mail = rows.filter((r) => r.state === 'mail').length;
  const damaged = rows.filter((r) => r.state === 'mail' && r.damage !== 'whole').length;
  const deleted = rows.filter((r) => r.deleted).length;
  const fragments = rows.filter((r) => r.state === 'fragment').length;
  const count = (n, one, many) => `${n} ${n === 1 ? one : many}`;
  f.summary = `${count(mail, 'message', 'messages')}, ${damaged} damaged, ${deleted} deleted` +
    (fragments ? ', ' + count(fragments, 'fragment', 'fragments') : '');
  $('folder-' + i).textContent = `${f.name} (${f.summary})`;
  status(`${f.name}: ${f.summary}.`);
}

$('filter').addEventListener('input', (e) => grid.setFilter(e.target.value));

// --- preview --------------------------------------------------------------
async function openMessage(row) {
  if (row.state !== 'mail') {
    showPreview(row, null);
    return;
  }
  const answer = await ask({ op: 'bytes', folder: shown, index: row.index, raw: false });
  if (!answer) return;
  const decode = (encoding, body, closed) => ask({ op: 'decode', encoding, body: body.slice(), closed });
  showPreview(row, new Uint8Array(answer.data), async () => {
    const raw = await ask({ op: 'bytes', folder: shown, index: row.index, raw: true });
    return raw ? new Uint8Array(raw.data) : new Uint8Array(0);
  }, decode);
}
$('close-preview').addEventListener('click', () => {
  closePreview();
  grid.focus();
});
document.addEventListener('keydown', (e) => {
  if (e.key === 'Escape' && !$('preview').hidden) {
    closePreview();
    grid.focus();
  }
});

// --- downloads -------------------------------------------------------------
async function download(name, type, request, label) {
  saver = await Saver.open(name, type);
  if (!saver) return; // the user said no to the save dialog
  startWork(label);
  // A download's Blob is made in the worker; a file is written here.
  const done = await ask({ ...request, download: !saver.writable });
  if (done && done.blob) saver.take(done.blob);
  const s = saver;
  saver = null;
  finishWork();
  if (done && s) {
    await s.close();
    status('Saved ' + name + '.');
  } else if (s) {
    s.abort();
  }
}

$('mbox').addEventListener('click', () => {
  const f = folders[shown];
  download(f.mbox, 'application/mbox', { op: 'export', kind: 'mbox', folder: shown }, 'Writing ' + f.mbox);
});
$('zip').addEventListener('click', () =>
  download('recovered.zip', 'application/zip', { op: 'export', kind: 'zip', folders }, 'Writing recovered.zip'),
);
$('maildir').addEventListener('click', () =>
  download('Maildir.zip', 'application/zip', { op: 'export', kind: 'maildir', folders }, 'Writing Maildir.zip'),
);

// --- offline --------------------------------------------------------------
if ('serviceWorker' in navigator && location.protocol !== 'file:') {
  navigator.serviceWorker.register('sw.js').catch(() => {});
}
startWorker();
