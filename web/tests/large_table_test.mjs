// A folder of 100,000 small messages in the table: the whole count in
// aria-rowcount, every row reached by the keyboard and equal to the tool's
// list, and no more than a few hundred rows in the page at once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import * as h from './harness.mjs';

test('100,000 messages: the keyboard reaches every row, a few hundred drawn at once', async () => {
  const dir = h.scratch('large');
  const folder = path.join(dir, 'Many.dbx');
  h.forge(['dbx', folder, '--seed', '7', '--messages', '100000', '--mix', 'small']);
  const [messages] = h.listed([folder]);
  assert.equal(messages.length, 100000);
  const server = await h.serve(h.site);
  const browser = await h.launch();
  try {
    const page = await browser.newPage();
    page.on('pageerror', (e) => console.error('page error:', e.message));
    await page.goto(server.url);
    await page.getByLabel('Choose folder files').setInputFiles(folder);
    await h.settled(page, 600000);
    const grid = page.getByRole('grid', { name: 'Messages' });
    assert.equal(await grid.getAttribute('aria-rowcount'), '100001');
    // A tall table, so that a Page Down moves a hundred rows: the same
    // keys, a tenth of the presses.
    await grid.evaluate((el) => (el.style.height = '3300px'));
    const { count, drawn, rows } = await h.readAllRows(page);
    assert.equal(count, 100000);
    assert.ok(drawn <= 300, `${drawn} rows drawn at once`);
    assert.equal(rows.length, messages.length);
    const shown = rows.map((cells) => [cells[0], cells[3]]);
    const tool = messages.map((m) => [String(m.index), m.subject ?? '-']);
    assert.deepEqual(shown, tool);
  } finally {
    await browser.close();
    server.close();
  }
});
