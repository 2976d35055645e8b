// SPDX-License-Identifier: Apache-2.0
// Reports that come faster than the dialog polls: machines pressing their IP-report buttons one
// after another are all listed, with the address each came from, and two machines claiming one
// address are marked as a conflict.
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { sleep } from './support/programs';
import { shoot, startJourney, type Journey } from './support/journey';
import { openTab } from './support/operatorPage';
import { kToolOrigin } from './support/tool';

const kFarm = { first: '127.1.0.60', kr5: 1, krx: 0 };
const kReports = 20;
const kApartMs = 50;
// The seventh machine claims the fourth one's address.
const kClaimed = 3;
const kClaimer = 7;

interface Sent {
  ip: string;
  mac: string;
  from: string;
}

const kSent: Sent[] = Array.from({ length: kReports }, (_, n) => {
  const from = `127.1.0.${100 + n}`;
  return { ip: n === kClaimer ? `127.1.0.${100 + kClaimed}` : from, mac: `a4:5e:60:00:01:${String(n).padStart(2, '0')}`, from };
});

interface ListedRow {
  ip: string;
  marks: string[];
  mac: string;
  source: string;
}

async function listedRowsOnPage(table: Locator): Promise<ListedRow[]> {
  return table.locator('tbody tr.ant-table-row').evaluateAll((rows) =>
    rows.map((row) => {
      const cells = Array.from(row.querySelectorAll('td'));
      const marks = Array.from(cells[0].querySelectorAll('.report-mark')).map((mark) => mark.textContent ?? '');
      const ip = cells[0].querySelector('a')?.textContent ?? cells[0].textContent ?? '';
      return { ip, marks, mac: cells[1].textContent ?? '', source: cells[2].textContent ?? '' };
    }),
  );
}

// Every row of the list, page after page (five a page).
async function allListedRows(table: Locator): Promise<ListedRow[]> {
  const rows: ListedRow[] = [];
  const pages = await table.locator('.ant-pagination-item').count();
  for (let n = 1; n <= pages; n += 1) {
    await table.locator(`.ant-pagination-item-${n}`).click();
    await table.locator(`.ant-pagination-item-${n}.ant-pagination-item-active`).waitFor();
    rows.push(...(await listedRowsOnPage(table)));
  }
  return rows;
}

async function backendOrder(): Promise<string[]> {
  const reply = await fetch(`${kToolOrigin}/api/v1/ipReports`, { signal: AbortSignal.timeout(5000) });
  const envelope = (await reply.json()) as { data: { mac: string }[] };
  return envelope.data.map((report) => report.mac);
}

describe('IP reports in a burst', () => {
  let journey: Journey;
  let page: Page;

  beforeAll(async () => {
    journey = await startJourney({ farm: kFarm, reportListener: true });
    page = journey.page;
  });

  afterAll(async () => {
    await journey?.stop();
  });

  it(`lists ${kReports} reports sent ${kApartMs} ms apart and marks the one conflict`, async () => {
    await openTab(page, 'IP Report');
    await page.getByRole('button', { name: 'Receive IP Report' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Receiving IP Report...').waitFor();
    const table = dialog.locator('.report-history');

    await Promise.all(kSent.map(async (sent, n) => {
      await sleep(n * kApartMs);
      await journey.farm.report(sent.ip, sent.mac, sent.from);
    }));
    await expect.poll(async () => (await backendOrder()).length, { timeout: 10_000 }).toBe(kReports);
    // Four pages of five: every report is on the page after one more poll.
    await expect.poll(() => table.locator('.ant-pagination-item').count(), { timeout: 10_000 }).toBe(kReports / 5);

    const rows = await allListedRows(table);
    // Newest first, in the order the listener received them.
    expect(rows.map((row) => row.mac)).toEqual(await backendOrder());
    expect(rows.map((row) => ({ ip: row.ip, mac: row.mac, source: row.source }))).toEqual(
      expect.arrayContaining(kSent.map((sent) => ({ ip: sent.ip, mac: sent.mac, source: sent.from }))),
    );
    const marked = rows.filter((row) => row.marks.length > 0);
    expect(marked).toHaveLength(2);
    expect(marked.map((row) => row.ip)).toEqual([kSent[kClaimed].ip, kSent[kClaimed].ip]);
    const claimer = marked.find((row) => row.mac === kSent[kClaimer].mac);
    expect(claimer?.marks).toEqual(['Source differs', 'Conflict']);
    expect(marked.find((row) => row.mac === kSent[kClaimed].mac)?.marks).toEqual(['Conflict']);

    // The conflict's page, for a person to look at.
    const conflictPage = Math.floor(rows.findIndex((row) => row.marks.length > 0) / 5) + 1;
    await table.locator(`.ant-pagination-item-${conflictPage}`).click();
    await table.locator('.ant-pagination').scrollIntoViewIfNeeded();
    await shoot(page, 'ip-reports-conflict');
    expect(journey.op.pageErrors).toEqual([]);
  });
});
