// The page in Debian's Chromium, reached by roles and accessible names:
// what it lists and writes is what the tool lists and writes for the same
// input, it asks nothing of any server but its own, and it works offline.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, copyFileSync, readFileSync, readdirSync, existsSync } from 'node:fs';
import path from 'node:path';
import * as h from './harness.mjs';

const work = h.scratch('page');
const log = path.join(work, 'requests.log');
let server;
let browser;

// The folders every test may open, forged once.
const fx = {};
before(async () => {
  const dir = (name) => {
    const d = path.join(work, name);
    mkdirSync(d, { recursive: true });
    return d;
  };
  const f = dir('folders');
  h.forge(['dbx', path.join(f, 'Damaged.dbx'), '--seed', '3', '--messages', '30', '--deleted', '4',
    '--zero-sectors', '3', '--garbage-sectors', '2', '--carve-drop', '1000']);
  h.forge(['dbx', path.join(f, 'Cut.dbx'), '--seed', '8', '--messages', '20', '--deleted', '3', '--fragment', '0.5',
    '--zero-sectors', '2']);
  h.forge(['mbx', path.join(f, 'Padded.mbx'), '--seed', '5', '--messages', '12', '--zero-sectors', '1']);
  writeFileSync(path.join(f, 'notes.txt'), 'a shopping list, not a mail folder\n');
  fx.folders = f;
  const store = dir('store/Mail');
  h.forge(['dbx', path.join(store, 'Inbox.dbx'), '--seed', '21', '--messages', '9', '--deleted', '2']);
  h.forge(['dbx', path.join(store, 'Entwürfe.dbx'), '--seed', '22', '--messages', '5']);
  h.forge(['mbx', path.join(store, 'Gesendete Objekte.mbx'), '--seed', '23', '--messages', '6']);
  fx.store = store;
  for (const s of readdirSync('/work/shared/samples').filter((n) => /\.(dbx|mbx)$/.test(n))) {
    copyFileSync(path.join('/work/shared/samples', s), path.join(f, s));
  }
  fx.samples = readdirSync(f).filter((n) => /^(one-message|truncated)/.test(n));
  server = await h.serve(h.site, log);
  browser = await h.launch();
});
after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
});

async function newPage(options = {}) {
  const context = await browser.newContext({ acceptDownloads: true, ...options });
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(server.url);
  return { context, page };
}

function subjectsOf(messages) {
  return messages.map((m) => [String(m.index), m.kind === 'fragment' ? 'a chain whose start is lost (extract skips it)' : m.subject ?? '-']);
}

test('the table lists what tabrix list finds, in number and subject', async () => {
  const { context, page } = await newPage();
  for (const name of ['Damaged.dbx', 'Cut.dbx', 'Padded.mbx', ...fx.samples]) {
    await h.openFiles(page, path.join(fx.folders, name));
    const [messages] = h.listed([name], fx.folders);
    const { count, drawn, rows } = await h.readAllRows(page);
    assert.equal(count, messages.length, name);
    assert.ok(drawn < 200, `${name}: ${drawn} rows drawn at once`);
    const tool = subjectsOf(messages).filter((_, k) => messages[k].opened || messages[k].kind === 'fragment');
    const shown = rows.map((cells) => [cells[0], cells[3]]).filter((_, k) => messages[k].opened || messages[k].kind === 'fragment');
    assert.deepEqual(shown, tool, name);
  }
  await context.close();
});

test('a store directory with a non-ASCII folder name lists every folder as the tool does', async () => {
  const { context, page } = await newPage();
  await h.openStore(page, fx.store);
  const folders = page.getByRole('list', { name: 'Folders' }).getByRole('button');
  assert.equal(await folders.count(), 3);
  const doc = JSON.parse(h.tabrix(['list', '--json', 'Mail'], { cwd: path.dirname(fx.store) }).toString());
  for (let i = 0; i < doc.folders.length; i++) {
    await folders.nth(i).click();
    await h.settled(page);
    const { rows } = await h.readAllRows(page);
    const tool = subjectsOf(doc.folders[i].messages);
    assert.deepEqual(rows.map((c) => [c[0], c[3]]), tool, doc.folders[i].folder);
  }
  await context.close();
});

test('the mbox download is byte for byte what extract --mbox writes, by both export paths', async () => {
  for (const way of ['download', 'file system access']) {
    const { context, page } = await newPage();
    if (way === 'download') await h.captureDownloads(page);
    else await h.fileSystemAccess(page);
    await page.reload();
    for (const name of ['Damaged.dbx', 'Cut.dbx', 'Padded.mbx']) {
      await h.openFiles(page, path.join(fx.folders, name));
      const stem = name.replace(/\.[^.]+$/, '');
      await page.getByRole('button', { name: /mbox/ }).click();
      await h.settled(page);
      const out = path.join(h.scratch('mbox'), stem + '.mbox');
      h.tabrix(['extract', name, '--mbox', out], { cwd: fx.folders, stdio: 'ignore' });
      const bytes = way === 'download' ? await h.savedBytes(page, stem + '.mbox') : await h.writtenFile(page, stem + '.mbox');
      assert.equal(h.sha256(bytes), h.sha256(readFileSync(out)), `${way}: ${name}`);
    }
    await context.close();
  }
});

test('the zip holds the tree extract -o writes, byte for byte, with its file times', async () => {
  const cases = [
    { open: (page) => h.openFiles(page, path.join(fx.folders, 'Damaged.dbx')), args: ['Damaged.dbx'], cwd: fx.folders },
    { open: (page) => h.openStore(page, fx.store), args: ['Mail'], cwd: path.dirname(fx.store) },
  ];
  for (const c of cases) {
    const { context, page } = await newPage();
    await h.captureDownloads(page);
    await page.reload();
    await c.open(page);
    await page.getByRole('button', { name: /zip/ }).filter({ hasText: '.eml' }).click();
    const zipped = h.unzip(await h.savedBytes(page, 'recovered.zip'), h.scratch('zip'));
    const out = path.join(h.scratch('tree'), 'out');
    h.tabrix(['extract', ...c.args, '-o', out], { cwd: c.cwd, stdio: 'ignore' });
    const tree = h.treeHashes(out);
    assert.deepEqual(Object.fromEntries(Object.entries(zipped).map(([k, v]) => [k, v[0]])), tree, c.args.join(' '));
    assert.deepEqual(Object.fromEntries(Object.entries(zipped).map(([k, v]) => [k, v[1]])), h.treeTimes(out), 'times');
    await context.close();
  }
});

test('the Maildir zip holds the same messages as extract --maildir, with the same flags', async () => {
  const { context, page } = await newPage();
  await h.captureDownloads(page);
  await page.reload();
  await h.openStore(page, fx.store);
  await page.getByRole('button', { name: /Maildir/ }).click();
  const zipped = h.unzip(await h.savedBytes(page, 'Maildir.zip'), h.scratch('maildir'));
  const out = path.join(h.scratch('maildir-tool'), 'md');
  h.tabrix(['extract', 'Mail', '--maildir', out], { cwd: path.dirname(fx.store), stdio: 'ignore' });
  // A message file by its folder, info letters and bytes; its unique part
  // (time, process, host) and the info separator differ by design.
  const key = (name, sha) => {
    const cur = name.lastIndexOf('cur/');
    if (cur < 0 || (cur > 0 && name[cur - 1] !== '/')) return name + ' ' + sha;
    return name.slice(0, cur) + ' ' + name.slice(name.search(/[:;]2,/) + 3) + ' ' + sha;
  };
  const page_ = Object.entries(zipped).map(([n, v]) => key(n, v[0])).sort();
  const tool = Object.entries(h.treeHashes(out)).map(([n, sha]) => key(n, sha)).sort();
  assert.deepEqual(page_, tool);
  await context.close();
});

test('a file that is no folder gets the tool\'s words', async () => {
  const { context, page } = await newPage();
  await h.openFiles(page, path.join(fx.folders, 'notes.txt'));
  const tool = h.tabrixResult(['list', 'notes.txt'], { cwd: fx.folders });
  assert.equal(tool.code, 3);
  const words = tool.stderr.trim().replace(/^tabrix: /, '');
  await assertProblem(page, words);
  await context.close();
});

async function assertProblem(page, words) {
  const problems = await page.getByRole('list', { name: 'Problems' }).getByRole('listitem').allTextContents();
  assert.ok(problems.includes(words), `${JSON.stringify(problems)} lacks ${words}`);
}

test('a message shows its subject and text, and its HTML loads nothing from another server', async () => {
  // A second server whose log must stay empty.
  const otherLog = path.join(work, 'other.log');
  const other = await h.serve(work, otherLog);
  const eml = path.join(work, 'hostile');
  mkdirSync(eml, { recursive: true });
  const o = other.url;
  writeFileSync(path.join(eml, '1.eml'), [
    'From: Mallory <mallory@example.org>', 'To: you@example.org', 'Subject: Look at this',
    'Date: Mon, 1 Mar 2004 12:00:00 +0000', 'Message-ID: <hostile@example.org>', 'MIME-Version: 1.0',
    'Content-Type: multipart/alternative; boundary="b"', '', '--b', 'Content-Type: text/plain; charset=utf-8', '',
    'The plain words of the message.', '--b', 'Content-Type: text/html; charset=utf-8', '',
    `<html><head><link rel="stylesheet" href="${o}style.css"><link rel="prefetch" href="${o}prefetch">`,
    `<style>@import url(${o}import.css); @font-face { font-family: x; src: url(${o}font.woff); } body { background: url(${o}bg.png); }</style></head>`,
    `<body><p>Hello</p><img src="${o}pixel.png"><img srcset="${o}set.png 2x"><iframe src="${o}frame"></iframe>`,
    `<form action="${o}form"><input type="image" src="${o}input.png"><button formaction="${o}button">Go</button></form>`,
    `<div style="background-image: url(${o}div.png)">x</div><video poster="${o}poster.png"></video><object data="${o}object"></object>`,
    `<script>fetch("${o}script")</script><a href="${o}link" ping="${o}ping">link</a></body></html>`,
    '--b--', '',
  ].join('\r\n'));
  h.forge(['dbx', path.join(work, 'Hostile.dbx'), '--from-eml', eml]);
  const { context, page } = await newPage();
  try {
    await h.openFiles(page, path.join(work, 'Hostile.dbx'));
    const grid = page.getByRole('grid', { name: 'Messages' });
    await grid.focus();
    await grid.press('ArrowDown');
    await grid.press('Enter');
    const preview = page.getByRole('region', { name: /Message 0/ });
    await preview.waitFor();
    assert.match(await page.getByRole('heading', { name: /Message 0/ }).textContent(), /Look at this/);
    // The text comes from the worker after the header fields: waited for.
    await preview.getByRole('region', { name: 'Message text' }).getByText('The plain words of the message.').waitFor();
    assert.match(await preview.textContent(), /The plain words of the message\./);
    await page.frameLocator('iframe[title="The message as HTML"]').getByText('Hello').waitFor();
    await page.waitForTimeout(1500);
    other.close();
    assert.equal(h.readText(otherLog), '', 'the second server was asked');
    await page.keyboard.press('Escape');
    assert.equal(await preview.isVisible(), false);
  } finally {
    // A failed check must not leave the second server keeping the run alive.
    other.close();
    await context.close();
  }
});

test('attachments download with the bytes save-attachments writes', async () => {
  const dir = h.scratch('attach');
  h.forge(['dbx', path.join(dir, 'Inbox.dbx'), '--seed', '12', '--messages', '5']);
  h.tabrix(['save-attachments', 'Inbox.dbx', '0', '-o', 'att'], { cwd: dir, stdio: 'ignore' });
  const tool = Object.values(h.treeHashes(path.join(dir, 'att'))).sort();
  const { context, page } = await newPage();
  await h.openFiles(page, path.join(dir, 'Inbox.dbx'));
  const grid = page.getByRole('grid', { name: 'Messages' });
  await grid.focus();
  await grid.press('ArrowDown');
  await grid.press('Enter');
  const links = page.getByRole('list', { name: 'Attachments' }).getByRole('link');
  await links.first().waitFor();
  const got = [];
  for (let k = 0; k < (await links.count()); k++) {
    const [download] = await Promise.all([page.waitForEvent('download'), links.nth(k).click()]);
    got.push(h.sha256(readFileSync(await download.path())));
  }
  assert.deepEqual(got.sort(), tool);
  await context.close();
});

// Damaged bodies included: zeroed and garbage sectors in base64, one of
// them holding a '=' at which the decoding ends (message 4's second
// attachment: 1,162,983 bytes, where reading on would give 2,390,088); the
// preview says so next to it, and names the zeros in its encoded text.
test('the attachments of damaged messages are those save-attachments writes', async () => {
  const dir = h.scratch('attach-damaged');
  const folder = path.join(dir, 'Hurt.dbx');
  h.forge(['dbx', folder, '--seed', '14', '--messages', '40', '--mix', 'large', '--zero-sectors', '40',
    '--garbage-sectors', '20']);
  const [messages] = h.listed([folder]);
  const damaged = messages.map((m, at) => ({ m, at })).filter(({ m }) => m.opened && m.damage.length > 0);
  assert.ok(damaged.length >= 3, `only ${damaged.length} damaged messages`);
  const { context, page } = await newPage();
  await h.openFiles(page, folder);
  const grid = page.getByRole('grid', { name: 'Messages' });
  let compared = 0;
  const notes = [];
  for (const { m, at } of damaged) {
    const out = path.join(dir, 'att-' + m.index);
    h.tabrixResult(['save-attachments', folder, String(m.index), '-o', out]);
    const tool = existsSync(out) ? Object.values(h.treeHashes(out)).sort() : [];
    await grid.focus();
    await grid.press('Home');
    for (let k = 0; k < at; k++) await grid.press('ArrowDown');
    await grid.press('Enter');
    await page.getByRole('heading', { name: new RegExp('^Message ' + m.index + ':') }).waitFor();
    const list = page.getByRole('list', { name: 'Attachments' });
    await list.getByRole('listitem').first().waitFor();
    const links = list.getByRole('link');
    const got = [];
    for (let k = 0; k < (await links.count()); k++) {
      const [download] = await Promise.all([page.waitForEvent('download'), links.nth(k).click()]);
      got.push(h.sha256(readFileSync(await download.path())));
    }
    assert.deepEqual(got.sort(), tool, `message ${m.index} (${m.damage_text})`);
    compared += tool.length;
    notes.push(...(await list.getByRole('list').getByRole('listitem').allTextContents()));
  }
  assert.ok(compared > 0, 'no damaged message had an attachment');
  assert.ok(notes.some((t) => /^its base64 ends at a "=" \d+ bytes into its encoded text/.test(t)), notes.join('\n'));
  assert.ok(notes.some((t) => /^\d+ zero bytes at byte \d+( \(inferred\))? in its encoded text$/.test(t)), notes.join('\n'));
  await context.close();
});

// The charsets the forge writes (tools/forge/src/corpus.cc), each in a
// message of its own: in encoded words of both kinds in the header and as
// the body's charset. The module's iconv is musl's, the tool's glibc's.
const CHARSETS = [
  ['us-ascii', 'Plain words', 'Plain words'],
  ['UTF-8', 'R\xC3\xA9sum\xC3\xA9 \xE2\x9C\x93 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E',
    'R\u00e9sum\u00e9 \u2713 \u65e5\u672c\u8a9e'],
  ['ISO-8859-1', 'Gr\xFC\xDFe aus M\xFCnchen', 'Gr\u00fc\u00dfe aus M\u00fcnchen'],
  ['ISO-8859-15', 'Prix en \xA4 : r\xE9union \xE0 Gen\xE8ve', 'Prix en \u20ac : r\u00e9union \u00e0 Gen\u00e8ve'],
  ['ISO-8859-2', 'Za\xBF\xF3\xB3\xE6 g\xEA\xB6l\xB1 ja\xBC\xF1', 'Za\u017c\u00f3\u0142\u0107 g\u0119\u015bl\u0105 ja\u017a\u0144'],
  ['KOI8-R', '\xF0\xD2\xC9\xD7\xC5\xD4 \xC9\xDA \xED\xCF\xD3\xCB\xD7\xD9',
    '\u041f\u0440\u0438\u0432\u0435\u0442 \u0438\u0437 \u041c\u043e\u0441\u043a\u0432\u044b'],
  ['windows-1252', '\x93Quoted\x94 \x96 and dashes\x85', '\u201cQuoted\u201d \u2013 and dashes\u2026'],
];
test('every charset the forge writes decodes in the page as the tool decodes it', async () => {
  const dir = h.scratch('charsets');
  const eml = path.join(dir, 'eml');
  mkdirSync(eml);
  const q = (bytes) => [...bytes].map((b) => (b > 32 && b < 127 && b !== 61 && b !== 63 && b !== 95 ? String.fromCharCode(b) : b === 32 ? '_' : '=' + b.toString(16).toUpperCase().padStart(2, '0'))).join('');
  CHARSETS.forEach(([charset, written], k) => {
    const bytes = Buffer.from(written, 'latin1');
    writeFileSync(path.join(eml, `${k + 1}.eml`), Buffer.concat([
      Buffer.from([
        `From: =?${charset}?Q?${q(bytes.subarray(0, 12))}?= <s${k}@example.org>`,
        `Subject: =?${charset}?B?${bytes.toString('base64')}?=`,
        `Date: Mon, ${k + 1} Mar 2004 12:00:00 +0000`, `Message-ID: <cs${k}@example.org>`, 'MIME-Version: 1.0',
        `Content-Type: text/plain; charset="${charset}"`, 'Content-Transfer-Encoding: 8bit', '', ''].join('\r\n')),
      bytes, Buffer.from('\r\n'),
    ]));
  });
  const folder = path.join(dir, 'Charsets.dbx');
  h.forge(['dbx', folder, '--from-eml', eml]);
  const [messages] = h.listed([folder]);
  assert.equal(messages.length, CHARSETS.length);
  const { context, page } = await newPage();
  await h.openFiles(page, folder);
  const { rows } = await h.readAllRows(page);
  const grid = page.getByRole('grid', { name: 'Messages' });
  for (const [k, m] of messages.entries()) {
    const [charset, , text] = CHARSETS[k];
    assert.equal(m.subject, text, `the tool, ${charset}`);
    assert.deepEqual([rows[k][2], rows[k][3]], [m.from, m.subject], charset);
    await grid.focus();
    await grid.press('Home');
    for (let n = 0; n < k; n++) await grid.press('ArrowDown');
    await grid.press('Enter');
    const preview = page.getByRole('region', { name: new RegExp('^Message ' + m.index + ':') });
    await preview.waitFor();
    const shown = h.tabrix(['show', '--text', folder, String(m.index)]).toString().trim();
    assert.equal(shown, text, `show --text, ${charset}`);
    // The text comes from the worker after the header fields: waited for.
    await preview.getByRole('region', { name: 'Message text' }).getByText(shown).waitFor();
    assert.ok((await preview.textContent()).includes(shown), `the preview's text, ${charset}`);
  }
  await context.close();
});

test('the page opens a folder, and reloads, with the network off', async () => {
  const { context, page } = await newPage();
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.reload();
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
  await context.setOffline(true);
  await page.reload();
  await h.openFiles(page, path.join(fx.folders, 'Padded.mbx'));
  const { count } = await h.readAllRows(page);
  assert.equal(count, h.listed(['Padded.mbx'], fx.folders)[0].length);
  await context.close();
});

test('Cancel stops a scan', async () => {
  const big = path.join(work, 'Big.dbx');
  h.forge(['dbx', big, '--seed', '9', '--size', '256M']);
  fx.big = big;
  const { context, page } = await newPage();
  await page.getByLabel('Choose folder files').setInputFiles(big);
  const cancel = page.getByRole('button', { name: 'Cancel' });
  await cancel.waitFor();
  await cancel.click();
  await page.getByRole('status').filter({ hasText: 'Cancelled.' }).waitFor();
  const rows = Number(await page.getByRole('grid', { name: 'Messages' }).getAttribute('aria-rowcount'));
  assert.ok(rows < 100, `${rows} rows after Cancel`);
  await context.close();
});

test('no accessibility violation on the open, list and preview views; it fits 360 px', async () => {
  const { default: AxeBuilder } = await import('@axe-core/playwright');
  const { context, page } = await newPage({ viewport: { width: 360, height: 740 } });
  const check = async (view) => {
    // The message's own HTML is the sender's, in a frame that runs no
    // script (axe's included).
    const result = await new AxeBuilder({ page }).exclude('iframe').analyze();
    assert.deepEqual(result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(' ')}`), [], view);
    const wide = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(wide <= 360, `${view}: ${wide} px wide`);
  };
  await check('open');
  await h.openFiles(page, path.join(fx.folders, 'Damaged.dbx'));
  await check('list');
  const grid = page.getByRole('grid', { name: 'Messages' });
  await grid.focus();
  await grid.press('ArrowDown');
  await grid.press('Enter');
  await page.getByRole('region', { name: /Message 0/ }).waitFor();
  await check('preview');
  await context.close();
});

test('the README screenshot', async () => {
  const { context, page } = await newPage({ viewport: { width: 1100, height: 900 } });
  await h.openFiles(page, path.join(fx.folders, 'Damaged.dbx'));
  const grid = page.getByRole('grid', { name: 'Messages' });
  await grid.focus();
  await grid.press('ArrowDown');
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: process.env.TABRIX_WEB_SCREENSHOT || path.join(work, 'screenshot.png') });
  await context.close();
});

test('every request of the tests was for the page\'s own files', () => {
  const own = new Set(['/', ...readFileSync(path.join(h.site, 'files.js'), 'utf8').match(/"[^"]+"/g).map((s) => '/' + s.slice(1, -1)), '/sw.js', '/files.js']);
  own.delete('/./');
  const asked = h.readText(log).split('\n').filter(Boolean).map((p) => p.replace(/\?.*$/, ''));
  assert.ok(asked.length > 0);
  assert.deepEqual([...new Set(asked.filter((p) => !own.has(p)))], []);
});
