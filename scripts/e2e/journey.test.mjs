// A visitor's and an administrator's journey through a board in Chromium,
// against the site that run.sh serves with lighttpd. The steps share one
// browser and build on each other: once a step fails, the later ones are
// skipped rather than reported as failures of their own.
//
// Pages are found the way a visitor finds them: links are picked by the
// operation they lead to ("type=view", "type=reply", ...), forms by the
// fields they have.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync, chmodSync, mkdirSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import http from 'node:http';
import { chromium } from 'playwright-core';

const BASE = process.env.MIREL_URL;         // http://127.0.0.1:PORT/mirel.cgi
const SITE = process.env.MIREL_SITE;        // the served site folder
const OUT = process.env.E2E_OUT || tmpdir(); // screenshots
if (!BASE || !SITE) throw new Error('MIREL_URL and MIREL_SITE must be set (run through run.sh)');
const ORIGIN = new URL(BASE).origin;

// ---------------------------------------------------------------------------
// Data of the journey

const POST = {
  name: '홍길동',
  pass: 'pw-1234',
  title: '첫 글입니다 무궁화 꽃이 피었습니다',
  text: '안녕하세요. 본문에만 있는 낱말: 무지개다리.\n두 번째 줄입니다.',
};
const REPLY = { name: '김철수', pass: 'reply-pw', title: '답글: 반갑습니다', text: '답글 본문입니다.' };
const EDITED_TITLE = '고친 제목 무궁화 꽃';
const BOARD = { id: 'E2EBOARD', name: '시험 게시판', adname: 'boss', adpass: 'secret-9' };
const RENAMED = '이름을 바꾼 시험 게시판';

// A small GIF (1x1): the view page previews gif, jpg and bmp attachments.
const GIF = Buffer.from('R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==', 'base64');
// Every byte value, several times, and an odd length: a download that
// changed a byte, dropped the tail or stopped at a zero shows here.
const BLOB = Buffer.from(Array.from({ length: 70001 }, (_, i) => (i * 7 + (i >> 8)) & 0xff));

// ---------------------------------------------------------------------------
// Helpers

const state = {};     // what the steps learn (post numbers, ...)
let failed = null;    // the first step that failed

async function step(t, name, fn) {
  if (failed) return t.test(name, { skip: `after the failed step "${failed}"` }, () => {});
  return t.test(name, async (st) => {
    try {
      await fn();
    } catch (e) {
      failed = name;
      if (page) {
        await shot(`failed-${name.replace(/[^a-z0-9]+/gi, '-')}`).catch(() => {});
        st.diagnostic(`page: ${page.url()}`);
        st.diagnostic(`text: ${(await bodyText().catch(() => '')).slice(0, 600).replace(/\s+/g, ' ')}`);
      }
      throw e;
    }
  });
}

let context = null;
let page = null;

const shot = (name) => page.screenshot({ path: join(OUT, `${name}.png`), fullPage: true });
const bodyText = () => page.evaluate(() => document.body ? document.body.innerText : '');
const param = (url, name) => new URL(url, ORIGIN).searchParams.get(name);
const fnoOf = (url) => Number(param(url, 'fno') || 0);

// The links of the page, in document order, with their query parameters.
async function links() {
  const all = await page.$$eval('a[href]', (as) => as.map((a, i) => ({ i, href: a.href, text: a.innerText.trim() })));
  return all.map((l) => ({ ...l, type: param(l.href, 'type'), fno: fnoOf(l.href), id: param(l.href, 'id') }));
}
async function findLink(pred, what) {
  const l = (await links()).find(pred);
  assert.ok(l, `no link ${what} on the page`);
  return l;
}
// Clicks and waits until the page the click leads to has loaded (not just
// until the current one is, which it already is).
async function navigate(action) {
  const nav = page.waitForEvent('framenavigated', { predicate: (f) => f === page.mainFrame(), timeout: 15000 });
  await action();
  await nav;
  await page.waitForLoadState('load');
}
const click = (link) => navigate(() => page.locator('a[href]').nth(link.i).click());
const submit = (button) => navigate(() => button.click());
// The posts the list page shows, in order.
async function listedPosts() {
  return (await links()).filter((l) => l.type === 'view' && l.text !== '');
}
// Submits a form and waits until the browser has followed the message page's
// refresh to `until` (a predicate on the URL). A message page that does not
// refresh (a refusal) ends in a timeout whose error shows the page's text.
// The list page a saved change refreshes to: the board's "id", no "type".
const isList = (u) => u.searchParams.has('id') && !u.searchParams.has('type');
const isListAt = (u) => isList(u) && Number(u.searchParams.get('fno')) > 0;

async function submitAndFollow(button, until, what) {
  await button.click();
  try {
    await page.waitForURL((u) => until(new URL(u)), { timeout: 15000 });
  } catch {
    throw new Error(`${what}: the browser did not reach the expected page`);
  }
  await page.waitForLoadState('load');
}
function recordOf(board, fno) {
  // A post's 612-byte slot in the board's list file: counters at fixed offsets.
  const buf = readFileSync(join(SITE, `ID_${board}`, 'MR_LIST.cgi'));
  const at = 2457 + (fno - 1) * 612;
  return {
    rdcount: buf.readInt32LE(at + 40), dncount: buf.readInt32LE(at + 44),
    vocount: buf.readInt32LE(at + 48), vovalue: buf.readInt32LE(at + 52),
  };
}
function noMojibake(text) {
  assert.ok(!text.includes('\uFFFD'), 'the page has undecodable bytes');
  // EUC-KR read as Latin-1 gives runs of these letters.
  assert.ok(!/[\u00B0-\u00FF]{4}/.test(text), 'the page shows Korean as Latin-1 letters');
}

// ---------------------------------------------------------------------------

test('a board in the browser', { timeout: 240000 }, async (t) => {
  const profile = mkdtempSync(join(tmpdir(), 'mirel-chromium-'));
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      acceptDownloads: true,
      timeout: 60000,
      viewport: { width: 1100, height: 800 },
      args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', '--no-first-run'],
    });
    page = context.pages()[0] || await context.newPage();
    page.setDefaultTimeout(15000);
    page.setDefaultNavigationTimeout(20000);
    await journey(t);
  } finally {
    if (context) await context.close().catch(() => {});
    rmSync(profile, { recursive: true, force: true });
  }
});

async function journey(t) {
  await step(t, 'the list page shows Korean text decoded from EUC-KR', async () => {
    const resp = await page.goto(ORIGIN + '/');
    assert.equal(resp.status(), 200);
    assert.equal(new URL(page.url()).pathname, '/mirel.cgi');
    assert.equal(await page.evaluate(() => document.characterSet), 'EUC-KR');
    const text = await bodyText();
    noMojibake(text);
    assert.match(text, /기본게시판/, 'the default board\'s title');
    assert.match(await page.title(), /기본게시판/);
    await shot('list-empty');
  });

  await step(t, 'write a post with a Korean title and two attachments', async () => {
    await click(await findLink((l) => l.type === 'new', 'to write a post'));
    const form = page.locator('form:has([name="title"])');
    await form.locator('[name="name"]').fill(POST.name);
    await form.locator('[name="pass"]').fill(POST.pass);
    await form.locator('[name="title"]').fill(POST.title);
    await form.locator('[name="text"]').fill(POST.text);
    await form.locator('input[type=file][name="file"]').setInputFiles({ name: 'flower.gif', mimeType: 'image/gif', buffer: GIF });
    await form.locator('input[type=file][name="exfile"]').setInputFiles({ name: 'data.bin', mimeType: 'application/octet-stream', buffer: BLOB });
    await shot('edit-new');
    await submitAndFollow(form.locator('[type=submit]').first(), isListAt, 'saving the post');
    state.post = fnoOf(page.url());
    assert.ok(state.post > 0, 'the list after saving names the new post');
  });

  await step(t, 'the new post is at the top of the list', async () => {
    const posts = await listedPosts();
    assert.ok(posts.length >= 1);
    assert.equal(posts[0].text, POST.title);
    assert.equal(posts[0].fno, state.post);
    noMojibake(await bodyText());
    await shot('list');
  });

  await step(t, 'open the post: title, body, attachments and the image preview', async () => {
    await click((await listedPosts())[0]);
    assert.equal(param(page.url(), 'type'), 'view');
    const text = await bodyText();
    noMojibake(text);
    assert.ok(text.includes(POST.title));
    assert.ok(text.includes('무지개다리'));
    assert.ok(text.includes(POST.name));
    // The first attachment is an image: the page previews it from the board's
    // upload folder, which the server hands out as a plain static file.
    const previews = await page.$$eval('img', (imgs) => imgs
      .filter((i) => i.src.includes('/UP_FILES/'))
      .map((i) => ({ src: i.src, ok: i.complete && i.naturalWidth === 1 })));
    assert.ok(previews.length >= 1, 'an image preview of the attachment');
    await page.waitForFunction(() => [...document.images].filter((i) => i.src.includes('/UP_FILES/')).every((i) => i.complete && i.naturalWidth > 0), null, { timeout: 10000 });
    const shown = await page.$$eval('img', (imgs) => imgs.filter((i) => i.src.includes('/UP_FILES/')).map((i) => [i.naturalWidth, i.naturalHeight]));
    assert.deepEqual(shown[0], [1, 1]);
    state.previewUrl = previews[0].src;
    await shot('view');
  });

  await step(t, 'download both attachments byte for byte', async () => {
    for (const [type, want] of [['dnexfile', BLOB], ['dnfile', GIF]]) {
      const link = await findLink((l) => l.type === type, `to download (${type})`);
      const [download] = await Promise.all([
        page.waitForEvent('download', { timeout: 15000 }),
        page.locator('a[href]').nth(link.i).click(),
      ]);
      const path = await download.path();
      const got = readFileSync(path);
      assert.equal(got.length, want.length, `${type}: size`);
      assert.ok(got.equals(want), `${type}: the bytes differ`);
    }
    // The preview's static URL serves the same bytes.
    const resp = await raw(new URL(state.previewUrl).pathname);
    assert.equal(resp.status, 200);
    assert.ok(resp.body.equals(GIF));
    assert.equal(resp.headers['x-content-type-options'], 'nosniff');
    assert.equal(recordOf('DEFAULT', state.post).dncount, 2, 'each download counted once');
  });

  await step(t, 'reply to the post and see the reply in the thread', async () => {
    await page.goto(`${BASE}?id=DEFAULT&type=view&fno=${state.post}`);
    await click(await findLink((l) => l.type === 'reply' || l.type === 'linknew', 'to reply'));
    const form = page.locator('form:has([name="title"])');
    assert.equal(await form.locator('[name="title"]').inputValue(), POST.title, 'the reply form carries the title');
    // The board remembered the visitor's name from the post (a cookie).
    assert.equal(await form.locator('[name="name"]').inputValue(), POST.name, 'the form is filled with the remembered name');
    await form.locator('[name="name"]').fill(REPLY.name);
    await form.locator('[name="pass"]').fill(REPLY.pass);
    await form.locator('[name="title"]').fill(REPLY.title);
    await form.locator('[name="text"]').fill(REPLY.text);
    await submitAndFollow(form.locator('[type=submit]').first(), isListAt, 'saving the reply');
    state.reply = fnoOf(page.url());
    assert.ok(state.reply > 0 && state.reply !== state.post);
    // In the list the reply follows its post.
    const posts = await listedPosts();
    const at = posts.findIndex((p) => p.fno === state.post);
    assert.ok(at >= 0, 'the post is listed');
    assert.equal(posts[at + 1]?.fno, state.reply, 'the reply comes right after its post');
    assert.equal(posts[at + 1].text, REPLY.title);
    // The post's page lists its thread, the reply included.
    await page.goto(`${BASE}?id=DEFAULT&type=view&fno=${state.post}`);
    assert.ok((await links()).some((l) => l.type === 'view' && l.fno === state.reply && l.text === REPLY.title),
      'the post\'s page links to the reply');
  });

  await step(t, 'vote for the post once a day', async () => {
    const before = recordOf('DEFAULT', state.post);
    await click(await findLink((l) => l.type === 'vote' && Number(param(l.href, 'vovalue')) > 0, 'to vote for the post'));
    assert.equal(param(page.url(), 'type'), 'vote');
    const vote = Number(param(page.url(), 'vovalue'));
    let rec = recordOf('DEFAULT', state.post);
    assert.equal(rec.vocount, before.vocount + 1);
    assert.equal(rec.vovalue, before.vovalue + vote);
    assert.ok((await bodyText()).includes(POST.title), 'the vote shows the post again');
    // The same browser voting again the same day changes nothing.
    await page.goto(`${BASE}?id=DEFAULT&type=view&fno=${state.post}`);
    await click(await findLink((l) => l.type === 'vote', 'to vote again'));
    rec = recordOf('DEFAULT', state.post);
    assert.equal(rec.vocount, before.vocount + 1);
  });

  await step(t, 'search the list by title and by text', async () => {
    for (const [by, word] of [['title', '무궁화'], ['text', '무지개다리']]) {
      await page.goto(`${BASE}?id=DEFAULT`);
      const form = page.locator('form:has([name="filter"])');
      await form.locator('select[name="filtby"]').selectOption(by);
      await form.locator('[name="filter"]').fill(word);
      await submit(form.locator('[type=submit]').first());
      assert.equal(param(page.url(), 'filter') !== null, true, 'the search is in the URL');
      const posts = await listedPosts();
      assert.deepEqual(posts.map((p) => p.fno), [state.post], `search by ${by} for ${word}`);
      noMojibake(await bodyText());
    }
    // A word nobody wrote finds nothing.
    await page.goto(`${BASE}?id=DEFAULT`);
    const form = page.locator('form:has([name="filter"])');
    await form.locator('select[name="filtby"]').selectOption('title');
    await form.locator('[name="filter"]').fill('없는낱말');
    await submit(form.locator('[type=submit]').first());
    assert.equal((await listedPosts()).length, 0);
  });

  await step(t, 'edit the post with its password', async () => {
    await page.goto(`${BASE}?id=DEFAULT&type=view&fno=${state.post}`);
    await click(await findLink((l) => l.type === 'edit', 'to edit the post'));
    // The password page; a wrong password is refused first.
    let form = page.locator('form:has([name="chkpass"])');
    await form.locator('[name="chkpass"]').fill('wrong');
    await submit(form.locator('[type=submit]').first());
    assert.match(await bodyText(), /1070/, 'a wrong password ends with its message');
    assert.equal(await page.locator('[name="title"]').count(), 0, 'a wrong password opens no form');
    await page.goto(`${BASE}?id=DEFAULT&type=view&fno=${state.post}`);
    await click(await findLink((l) => l.type === 'edit', 'to edit the post'));
    form = page.locator('form:has([name="chkpass"])');
    await form.locator('[name="chkpass"]').fill(POST.pass);
    await submit(form.locator('[type=submit]').first());
    form = page.locator('form:has([name="title"])');
    assert.equal(await form.locator('[name="title"]').inputValue(), POST.title, 'the form shows the post');
    assert.match(await form.locator('[name="text"]').inputValue(), /무지개다리/);
    await shot('edit');
    await form.locator('[name="title"]').fill(EDITED_TITLE);
    await submitAndFollow(form.locator('[type=submit]').first(), isListAt, 'saving the edit');
    const posts = await listedPosts();
    assert.ok(posts.some((p) => p.fno === state.post && p.text === EDITED_TITLE), 'the list shows the new title');
  });

  await step(t, 'delete the reply with its password', async () => {
    await page.goto(`${BASE}?id=DEFAULT&type=view&fno=${state.reply}`);
    await click(await findLink((l) => l.type === 'del', 'to delete the reply'));
    const form = page.locator('form:has([name="chkpass"])');
    await form.locator('[name="chkpass"]').fill(REPLY.pass);
    await submitAndFollow(form.locator('[type=submit]').first(), isList, 'deleting the reply');
    await page.goto(`${BASE}?id=DEFAULT`);
    const posts = await listedPosts();
    assert.deepEqual(posts.map((p) => p.fno), [state.post], 'only the post is left');
  });

  await step(t, 'the root logs in and adds a board', async () => {
    await page.goto(`${BASE}?type=root`);
    const login = page.locator('form:has([name="chkpass"])');
    await login.locator('[name="chkname"]').fill('root');
    await login.locator('[name="chkpass"]').fill('kelp');
    await submit(login.locator('[type=submit]').first());
    const add = page.locator('form:has([name="addbtn"])');
    await add.locator('[name="idstr"]').fill(BOARD.id);
    await add.locator('[name="idname"]').fill(BOARD.name);
    await add.locator('[name="adname"]').fill(BOARD.adname);
    await add.locator('[name="adpass"]').fill(BOARD.adpass);
    await submitAndFollow(add.locator('[name="addbtn"]'), (u) => u.searchParams.get('type') === 'root', 'adding the board');
    await page.waitForSelector('[name="addbtn"]');
    const boards = await page.$$eval('select[name="idstr"] option', (os) => os.map((o) => o.value));
    assert.ok(boards.includes(BOARD.id), 'the new board is offered in the root page');
    await shot('root');
  });

  await step(t, 'posts on the new board', async () => {
    // Four posts, written straight to the program: the list of 15 lines shows them all.
    for (let n = 1; n <= 4; n++) {
      const status = await page.evaluate(async ([url, fields]) => {
        const body = new FormData();
        for (const [k, v] of Object.entries(fields)) body.append(k, v);
        return (await fetch(url, { method: 'POST', body })).status;
      }, [BASE, { type: 'new', id: BOARD.id, lev: '2', name: 'tester', pass: 'p', title: `E2E post ${n}`, text: `body ${n}` }]);
      assert.equal(status, 200);
    }
    await page.goto(`${BASE}?id=${BOARD.id}`);
    assert.equal((await listedPosts()).length, 4);
    assert.ok((await bodyText()).includes(BOARD.name));
  });

  await step(t, 'the root opens the board\'s administration and changes its title and lines per page', async () => {
    await page.goto(`${BASE}?type=root`);
    const boards = page.locator('form:has([name="editbtn"])');
    await boards.locator('select[name="idstr"]').selectOption(BOARD.id);
    await submitAndFollow(boards.locator('[name="editbtn"]'), (u) => u.searchParams.get('type') === 'admin', 'opening the administration');
    const form = page.locator('form:has([name="deflpp"])');
    assert.equal(await form.locator('[name="idname"]').inputValue(), BOARD.name);
    await shot('admin');
    await form.locator('[name="idname"]').fill(RENAMED);
    await form.locator('[name="deflpp"]').fill('3');
    await submitAndFollow(form.locator('[type=submit]').first(), (u) => u.searchParams.get('type') === 'admin', 'saving the board settings');
    await page.waitForSelector('[name="deflpp"]');
    assert.equal(await page.locator('[name="deflpp"]').inputValue(), '3');
  });

  await step(t, 'the board\'s list page shows the change', async () => {
    await page.goto(`${BASE}?id=${BOARD.id}`);
    const text = await bodyText();
    assert.ok(text.includes(RENAMED), 'the new title');
    assert.match(await page.title(), new RegExp(RENAMED));
    const posts = await listedPosts();
    assert.deepEqual(posts.map((p) => p.text), ['E2E post 4', 'E2E post 3', 'E2E post 2'], 'three lines a page, newest first');
    await shot('list-renamed');
  });

  await step(t, 'the server never runs or renders an attachment, and refuses the data files', async () => {
    await serverRules();
  });
}

// ---------------------------------------------------------------------------
// The web server's rules, checked with raw requests (paths sent as written,
// without a client's clean-up of "..").

function raw(path, method = 'GET') {
  const { hostname, port } = new URL(ORIGIN);
  return new Promise((resolve, reject) => {
    const req = http.request({ host: hostname, port, path, method, timeout: 10000 }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on('timeout', () => req.destroy(new Error(`timeout: ${path}`)));
    req.on('error', reject);
    req.end();
  });
}

async function serverRules() {
  const up = join(SITE, 'ID_DEFAULT', 'UP_FILES');
  mkdirSync(up, { recursive: true });
  const stored = readdirSync(up);
  assert.ok(stored.length >= 2, 'the attachments are in the upload folder');

  // Files a visitor could have uploaded: programs and pages.
  const script = '#!/bin/sh\nprintf "Content-Type: text/plain\\n\\nEXECUTED\\n"\n';
  const planted = {
    'run.cgi': script, 'run.sh': script, 'run.pl': script, 'run.php': '<?php echo "EXECUTED"; ?>',
    'page.html': '<script>document.title="EXECUTED"</script>', 'PAGE.HTM': '<script></script>',
    'pic.svg': '<svg xmlns="http://www.w3.org/2000/svg"><script>1</script></svg>',
    'feed.xml': '<?xml version="1.0"?><a/>', 'page.xhtml': '<html/>', 'noext': '<html><script></script></html>',
  };
  for (const [name, body] of Object.entries(planted)) {
    writeFileSync(join(up, name), body);
    chmodSync(join(up, name), 0o755);
  }
  for (const [name, body] of Object.entries(planted)) {
    for (const method of ['GET', 'POST']) {
      const r = await raw(`/ID_DEFAULT/UP_FILES/${name}`, method);
      assert.equal(r.status, 200, `${method} ${name}`);
      assert.equal(r.body.toString(), body, `${name} is sent as it is, not run`);
      assert.equal(r.headers['x-content-type-options'], 'nosniff', name);
      assert.equal(r.headers['content-disposition'], 'attachment', `${name} is a download`);
      assert.ok(!/html|svg|xml/i.test(r.headers['content-type'] || ''), `${name}: type ${r.headers['content-type']}`);
    }
  }
  // An image keeps its type and shows inline.
  const gif = stored.find((n) => /\.gif$/i.test(n));
  if (gif) {
    const r = await raw(`/ID_DEFAULT/UP_FILES/${encodeURIComponent(gif)}`);
    assert.equal(r.status, 200);
    assert.equal(r.headers['content-type'], 'image/gif');
    assert.equal(r.headers['content-disposition'], undefined);
  }

  // Korean in the query reaches the program whatever its bytes: %C0 and %C1
  // are EUC-KR lead bytes ("이", "지"), not overlong UTF-8 to refuse.
  for (const q of ['filter=%C0%CC', 'filter=%C1%F6', 'filter=%B9%AB%C1%F6%B0%B3']) {
    const r = await raw(`/mirel.cgi?id=DEFAULT&filtby=title&${q}`);
    assert.equal(r.status, 200, q);
  }

  mkdirSync(join(SITE, 'tmp', 'e2e-left'), { recursive: true });
  writeFileSync(join(SITE, 'tmp', 'e2e-left', 'upload.txt'), 'in transit');
  const refused = [
    '/MR_ID.cgi', '/mr_id.cgi', '/MR_ID%2ecgi', '//MR_ID.cgi', '/./MR_ID.cgi',
    '/ID_DEFAULT/MR_LIST.cgi', '/ID_DEFAULT/MR_TEXT.cgi', '/ID_DEFAULT/MR_LIDX.cgi',
    '/ID_E2EBOARD/MR_LIST.cgi', '/id_default/MR_LIST.cgi', '/ID_DEFAULT/', '/ID_DEFAULT/UP_FILES/',
    '/ID_DEFAULT/UP_FILES/../MR_LIST.cgi', '/ID_DEFAULT/UP_FILES/%2e%2e/MR_TEXT.cgi',
    '/ID_DEFAULT/UP_FILES%2f..%2fMR_LIST.cgi', '/ID_DEFAULT//MR_LIST.cgi',
    '/tmp/', '/tmp/e2e-left/upload.txt', '/mirel.cgi/../MR_ID.cgi', '/mirel.cgi/x',
  ];
  for (const path of refused) {
    const r = await raw(path);
    assert.ok([400, 403, 404].includes(r.status), `${path} answered ${r.status}`);
    assert.ok(!r.body.includes(Buffer.from('MRL1.00')) && !r.body.includes(Buffer.from('MRI1.00')), `${path} leaked a data file`);
  }
}
