// The fuzz corpora's hostile folders, each opened in the page: every one
// ends within a time bound with a list or with the tool's words, and the
// worker never dies.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, statSync, copyFileSync } from 'node:fs';
import path from 'node:path';
import * as h from './harness.mjs';

test('the fuzz corpora open without a hang or a crash of the worker', async () => {
  const corpora = ['dbx', 'mbx'].map((k) => path.join(h.root, 'fuzz/corpus', k));
  const dir = h.scratch('corpus');
  const files = [];
  for (const c of corpora) {
    for (const name of readdirSync(c)) {
      const from = path.join(c, name);
      if (!statSync(from).isFile()) continue;
      // Named as the fuzzer's kind, so that a mismatch is the tool's note.
      const to = path.join(dir, path.basename(c) + '-' + name + '.' + path.basename(c));
      copyFileSync(from, to);
      files.push(to);
    }
  }
  assert.ok(files.length > 0);
  const server = await h.serve(h.site);
  const browser = await h.launch();
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(server.url);
    for (const file of files) {
      await page.getByLabel('Choose folder files').setInputFiles(file);
      await h.settled(page, 20000);
      const problems = await page.getByRole('list', { name: 'Problems' }).getByRole('listitem').allTextContents();
      assert.ok(!problems.some((p) => p.startsWith('The page stopped working')), `${file}: ${problems}`);
      const tool = h.tabrixResult(['list', path.basename(file)], { cwd: dir });
      if (tool.code === 3) {
        assert.ok(problems.includes(tool.stderr.trim().replace(/^tabrix: /, '')), `${file}: ${problems}`);
      } else {
        const count = Number(await page.getByRole('grid', { name: 'Messages' }).getAttribute('aria-rowcount')) - 1;
        assert.equal(count, h.listed([path.basename(file)], dir)[0].length, file);
      }
    }
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    server.close();
  }
});
