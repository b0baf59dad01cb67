// What the page's tests share: the page served on localhost with a request
// log, Debian's Chromium driven by playwright-core, the tool and the folder
// writer from the release build, and the page reached by roles and names.
import { spawn, execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '../..');
export const site = process.env.TABRIX_WEB_DIR || path.join(root, 'build/web');
const bin = process.env.TABRIX_BIN || path.join(root, 'build/release');
export const tabrixPath = path.join(bin, 'tools/tabrix/tabrix');
export const forgePath = path.join(bin, 'tools/forge/tabrix-forge');

export function tabrix(args, options = {}) {
  return execFileSync(tabrixPath, args, { maxBuffer: 1 << 30, ...options });
}
export function tabrixResult(args, options = {}) {
  try {
    return { code: 0, stdout: tabrix(args, { stdio: ['ignore', 'pipe', 'pipe'], ...options }), stderr: '' };
  } catch (e) {
    return { code: e.status, stdout: e.stdout, stderr: String(e.stderr) };
  }
}
export function forge(args, options = {}) {
  return execFileSync(forgePath, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
}
export function sha256(bytes) {
  return createHash('sha256').update(bytes).digest('hex');
}
export function scratch(name) {
  return mkdtempSync(path.join(tmpdir(), 'tabrix-web-' + name + '-'));
}

// A static server of `dir` on a free port; its log holds every path asked.
export async function serve(dir, logFile) {
  const args = [path.join(root, 'web/serve.py'), dir, '--port', '0'];
  if (logFile) args.push('--log', logFile);
  const child = spawn('python3', args, { stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise((resolve, reject) => {
    let seen = '';
    child.stdout.on('data', (d) => {
      seen += d;
      const m = seen.match(/at (http:\/\/127\.0\.0\.1:\d+\/)/);
      if (m) resolve(m[1]);
    });
    child.on('exit', (code) => reject(new Error('server ended: ' + code)));
  });
  return { url, close: () => child.kill() };
}

export function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    const p = path.join(dir, 'chromium');
    if (existsSync(p)) return p;
  }
  return '/usr/bin/chromium';
}

export const browserArgs = [
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export async function launch() {
  const { chromium } = await import('playwright-core');
  return chromium.launch({ executablePath: chromiumPath(), args: browserArgs });
}

// Opens files through the page's file picker and waits until the first
// folder's messages are listed (or the page names a problem).
export async function openFiles(page, files) {
  await page.getByLabel('Choose folder files').setInputFiles(files);
  await settled(page);
}
export async function openStore(page, directory) {
  await page.getByLabel('Choose a mail store directory').setInputFiles(directory);
  await settled(page);
}
export async function settled(page, timeout = 120000) {
  await page.waitForFunction(
    () => {
      const work = document.getElementById('work');
      const status = document.getElementById('status').textContent;
      return work.hidden && status !== '';
    },
    null,
    { timeout },
  );
}

// Every row of the message table, read from the rendered rows while the
// keyboard moves through the table: [{index, cells}] in table order.
export async function readAllRows(page) {
  const grid = page.getByRole('grid', { name: 'Messages' });
  const count = Number(await grid.getAttribute('aria-rowcount')) - 1;
  const rows = new Map();
  const collect = async () => {
    const seen = await grid.evaluate((el) =>
      [...el.querySelectorAll('[role=rowgroup]:not(.head) [role=row]')].map((r) => ({
        at: Number(r.getAttribute('aria-rowindex')),
        cells: [...r.querySelectorAll('[role=gridcell]')].map((c) => c.textContent),
      })),
    );
    for (const r of seen) rows.set(r.at, r.cells);
    return seen.length;
  };
  await grid.focus();
  await grid.press('Home');
  let drawn = await collect();
  let guard = 0;
  while (rows.size < count && guard++ < count + 10) {
    await grid.press('PageDown');
    drawn = Math.max(drawn, await collect());
  }
  return { count, drawn, rows: [...rows.entries()].sort((a, b) => a[0] - b[0]).map(([, cells]) => cells) };
}

// The messages `tabrix list --json` finds, as the table shows them: entry
// index and subject.
export function listed(paths, cwd) {
  const doc = JSON.parse(tabrix(['list', '--json', ...paths], { cwd }).toString());
  const folders = doc.folders || [doc];
  return folders.map((f) => f.messages);
}

// Downloads by the page's fallback path (no File System Access API): the
// blob the page hands to a download link, read back inside the page.
export async function captureDownloads(page) {
  await page.addInitScript(() => {
    window.__saved = [];
    window.__sizes = {};
    delete window.showSaveFilePicker;
    const make = URL.createObjectURL;
    URL.createObjectURL = (blob) => {
      const url = make(blob);
      window.__sizes[url] = blob.size;
      return url;
    };
    const click = HTMLAnchorElement.prototype.click;
    HTMLAnchorElement.prototype.click = function () {
      if (this.download && this.href.startsWith('blob:')) {
        window.__saved.push({ name: this.download, url: this.href });
        return;
      }
      return click.call(this);
    };
  });
}
export async function savedBytes(page, name) {
  await page.waitForFunction((n) => window.__saved.some((s) => s.name === n), name, { timeout: 600000 });
  const b64 = await page.evaluate(async (n) => {
    const s = window.__saved.find((x) => x.name === n);
    const blob = await (await fetch(s.url)).blob();
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    window.__saved = window.__saved.filter((x) => x !== s);
    return btoa(text);
  }, name);
  return Buffer.from(b64, 'base64');
}

// The File System Access path: the save dialog answered with a file of the
// origin's private file system, whose bytes the test then reads back.
export async function fileSystemAccess(page) {
  await page.addInitScript(() => {
    window.showSaveFilePicker = async ({ suggestedName }) => {
      const dir = await navigator.storage.getDirectory();
      return dir.getFileHandle(suggestedName, { create: true });
    };
  });
}
export async function writtenFile(page, name) {
  await page.getByRole('status').filter({ hasText: 'Saved ' + name + '.' }).waitFor({ timeout: 600000 });
  const b64 = await page.evaluate(async (n) => {
    const dir = await navigator.storage.getDirectory();
    const file = await (await dir.getFileHandle(n)).getFile();
    const bytes = new Uint8Array(await file.arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }, name);
  return Buffer.from(b64, 'base64');
}

// The files of a zip, by name: Python's zipfile reads it (an independent
// reader), with each entry's time.
export function unzip(bytes, dir) {
  const file = path.join(dir, 'out.zip');
  execFileSync('python3', ['-c', 'import sys; open(sys.argv[1], "wb").write(sys.stdin.buffer.read())', file], { input: bytes });
  const listing = execFileSync('python3', ['-c', `
import hashlib, json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print(json.dumps({i.filename: [hashlib.sha256(z.read(i)).hexdigest(), i.date_time] for i in z.infolist() if not i.is_dir()}))
`, file]);
  return JSON.parse(listing.toString());
}

export function treeHashes(dir) {
  const listing = execFileSync('python3', ['-c', `
import hashlib, json, os, sys
top = sys.argv[1]
out = {}
for base, dirs, files in os.walk(top):
    for f in files:
        p = os.path.join(base, f)
        out[os.path.relpath(p, top)] = hashlib.sha256(open(p, "rb").read()).hexdigest()
print(json.dumps(out))
`, dir]);
  return JSON.parse(listing.toString());
}

// Each file's modification time as a zip entry holds it: local time, in
// steps of two seconds.
export function treeTimes(dir) {
  const listing = execFileSync('python3', ['-c', `
import json, os, sys, time
top = sys.argv[1]
out = {}
for base, dirs, files in os.walk(top):
    for f in files:
        p = os.path.join(base, f)
        t = list(time.localtime(os.stat(p).st_mtime)[:6])
        t[5] -= t[5] % 2
        out[os.path.relpath(p, top)] = t
print(json.dumps(out))
`, dir]);
  return JSON.parse(listing.toString());
}

export function readText(p) {
  return existsSync(p) ? readFileSync(p, 'utf8') : '';
}
