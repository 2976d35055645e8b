// SPDX-License-Identifier: Apache-2.0
import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { IpReportPanel } from '../../../src/features/ipReport/IpReportPanel';
import { reportTimeText } from '../../../src/features/ipReport/reportHistory';
import { loadToolData } from '../../../src/lib/toolData';
import { renderInPage } from '../../support/render';

type Reply = () => Promise<Response>;

const envelope = (data: unknown, code = 200) => async () => new Response(JSON.stringify({ code, data, message: code === 200 ? 'OK' : 'ERROR' }));

// Answers initIPReport with `init`, each ipReport poll with the next of `polls` and each
// ipReports poll with the next of `lists` (the last ones repeat, as the backend repeats its last
// report and its list).
function stubBackend(init: Reply, polls: Reply[], lists: Reply[] = [envelope([])]) {
  const next = (replies: Reply[]) => {
    let count = 0;
    return () => replies[Math.min(count++, replies.length - 1)]();
  };
  const poll = next(polls);
  const list = next(lists);
  const fetchMock = vi.fn((url: string) => {
    if (url === '/api/v1/initIPReport') return init();
    if (url === '/api/v1/ipReports') return list();
    return poll();
  });
  vi.stubGlobal('fetch', fetchMock);
  return () => fetchMock.mock.calls.filter(([url]) => url === '/api/v1/ipReport').length;
}

// Lets replies, storage and React settle without moving the clock.
async function settle() {
  for (let i = 0; i < 10; i += 1) await act(() => vi.advanceTimersByTimeAsync(0));
}

async function elapse(ms: number) {
  await act(() => vi.advanceTimersByTimeAsync(ms));
  await settle();
}

function latestRows(): string[] {
  return Array.from(document.querySelectorAll('.report-latest tr')).map((row) => row.textContent ?? '');
}

// The cells of each listed report; a mark is a tag after the address.
function listedCells(): string[][] {
  return Array.from(document.querySelectorAll('.report-history tbody tr.ant-table-row')).map((row) =>
    Array.from(row.querySelectorAll('td')).map((cell) => {
      const marks = Array.from(cell.querySelectorAll('.report-mark')).map((mark) => `[${mark.textContent}]`);
      const text = Array.from(cell.childNodes)
        .filter((node) => !(node instanceof Element && node.classList.contains('report-mark')))
        .map((node) => node.textContent)
        .join('');
      return text + marks.join('');
    }),
  );
}

function historyRows(): string[] {
  return Array.from(document.querySelectorAll('.report-history tbody tr.ant-table-row')).map((row) => row.textContent ?? '');
}

const report = (n: number, extra: Record<string, unknown> = {}) => ({ ip: `192.168.1.${n}`, mac: `aa:00:${n}`, time: 1_657_703_100 + n, ...extra });

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
});

afterEach(() => {
  vi.useRealTimers();
});

describe('IP Report tab', () => {
  it.each([
    ['code 500', envelope('Can not run UDPServer: address in use', 500)],
    ['another code', envelope(null, 404)],
  ])('shows "Something error" and no dialog on %s', async (_, init) => {
    const polls = stubBackend(init, [envelope(null)]);
    renderInPage(<IpReportPanel />);
    fireEvent.click(screen.getByRole('button', { name: 'Receive IP Report' }));
    await settle();
    expect(screen.getByText('Something error')).toBeInTheDocument();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(polls()).toBe(0);
  });

  it('shows nothing when the start request fails outright', async () => {
    stubBackend(async () => Promise.reject(new TypeError('Failed to fetch')), [envelope(null)]);
    renderInPage(<IpReportPanel />);
    fireEvent.click(screen.getByRole('button', { name: 'Receive IP Report' }));
    await settle();
    expect(screen.queryByText('Something error')).toBeNull();
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('polls 2 s after each reply, keeps new reports once, and stops when closed', async () => {
    const polls = stubBackend(envelope(null), [
      envelope(null),
      envelope(report(1)),
      envelope(report(1)),
      async () => Promise.reject(new TypeError('Failed to fetch')),
      envelope(report(2, { mac: undefined })),
    ]);
    renderInPage(<IpReportPanel />);
    fireEvent.click(screen.getByRole('button', { name: 'Receive IP Report' }));
    await settle();
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByText('Receiving IP Report...')).toBeInTheDocument();
    expect(polls()).toBe(1);
    expect(latestRows()).toEqual(['IP-', 'MAC-', 'Time-']);

    await elapse(1999);
    expect(polls()).toBe(1);
    await elapse(1);
    expect(polls()).toBe(2);
    expect(latestRows()).toEqual(['IP192.168.1.1', 'MACaa:00:1', `Time${reportTimeText(1_657_703_101)}`]);

    await elapse(2000);
    expect(polls()).toBe(3);
    expect(historyRows()).toEqual([`192.168.1.1aa:00:1${reportTimeText(1_657_703_101)}`]);

    // A failed poll empties the latest report and polling goes on.
    await elapse(2000);
    expect(latestRows()).toEqual(['IP-', 'MAC-', 'Time-']);
    await elapse(2000);
    expect(polls()).toBe(5);
    expect(latestRows()[1]).toBe('MAC-');
    expect(historyRows()).toEqual([
      `192.168.1.2${reportTimeText(1_657_703_102)}`,
      `192.168.1.1aa:00:1${reportTimeText(1_657_703_101)}`,
    ]);

    fireEvent.keyDown(dialog, { key: 'Escape', keyCode: 27 });
    await settle();
    await elapse(10_000);
    expect(polls()).toBe(5);
    expect((await loadToolData()).historyIpReport).toHaveLength(2);
  });

  it.each([
    ['192.168.1.9', 'IP192.168.1.9', true],
    ['http://elsewhere.example/', 'IPhttp://elsewhere.example/', false],
    ['javascript:alert(1)', 'IPjavascript:alert(1)', false],
    ['<img src=x onerror=alert(1)>', 'IP<img src=x onerror=alert(1)>', false],
    ['192.168.1.9\n', 'IP192.168.1.9\n', false],
    [42, 'IP-', false],
  ])('shows "ip" %j as %j, a link only for an IPv4 address', async (ip, latestRow, link) => {
    stubBackend(envelope(null), [envelope({ ip, mac: 'aa:00:09', time: 1_657_703_109 })]);
    renderInPage(<IpReportPanel />);
    fireEvent.click(screen.getByRole('button', { name: 'Receive IP Report' }));
    await settle();
    await elapse(2000);
    expect(latestRows()[0]).toBe(latestRow);
    expect(latestRows()[1]).toBe('MACaa:00:09');
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).queryAllByRole('link')).toHaveLength(link ? 2 : 0);
    expect(dialog.querySelector('img')).toBeNull();
  });

  it('lists every report since opening with its source, and marks another source and a conflict', async () => {
    const at = 1_657_703_109;
    const time = reportTimeText(at);
    const a = { ip: '127.1.0.21', mac: 'aa:00:21', time: at, source: '127.1.0.21' };
    const b = { ip: '127.1.0.21', mac: 'aa:00:22', time: at, source: '127.1.0.22' };
    const c = { ip: '127.1.0.23', mac: 'aa:00:23', time: at, source: '127.1.0.23' };
    // The backend forgets its list when the dialog opens again.
    stubBackend(envelope(null), [envelope(c)], [
      envelope([]),
      envelope([c, b, a]),
      async () => Promise.reject(new TypeError('Failed to fetch')),
      envelope([c, b, a]),
      envelope([]),
    ]);
    renderInPage(<IpReportPanel />);
    fireEvent.click(screen.getByRole('button', { name: 'Receive IP Report' }));
    await settle();
    await elapse(2000);
    const expected = [
      ['127.1.0.23', 'aa:00:23', '127.1.0.23', time],
      ['127.1.0.21[Source differs][Conflict]', 'aa:00:22', '127.1.0.22', time],
      ['127.1.0.21[Conflict]', 'aa:00:21', '127.1.0.21', time],
    ];
    expect(listedCells()).toEqual(expected);
    expect(latestRows()[0]).toBe('IP127.1.0.23');
    expect(screen.getByText('Source differs').closest('[title]')?.getAttribute('title')).toBe('Sent from 127.1.0.22');

    // A list that fails to come leaves the reports listed.
    await elapse(2000);
    expect(listedCells()).toEqual(expected);
    await elapse(2000);
    expect(listedCells()).toEqual(expected);
    expect((await loadToolData()).historyIpReport).toHaveLength(3);

    // Reopened, the history still lists them; a conflict is one of reports since opening.
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Receive IP Report' }));
    await settle();
    expect(listedCells().map((cells) => cells[0])).toEqual(['127.1.0.23', '127.1.0.21[Source differs]', '127.1.0.21']);
  });

  it('shows the history five reports a page, and "-" rows again after reopening', async () => {
    const polls = stubBackend(envelope(null), [1, 2, 3, 4, 5, 6, 7].map((n) => envelope(report(n))).concat([envelope(null)]));
    renderInPage(<IpReportPanel />);
    fireEvent.click(screen.getByRole('button', { name: 'Receive IP Report' }));
    await settle();
    for (let n = 1; n < 8; n += 1) await elapse(2000);
    expect(polls()).toBe(8);
    expect(historyRows().map((row) => row.slice(0, 11))).toEqual(['192.168.1.7', '192.168.1.6', '192.168.1.5', '192.168.1.4', '192.168.1.3']);

    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Receive IP Report' }));
    await settle();
    expect(latestRows()).toEqual(['IP-', 'MAC-', 'Time-']);
    expect(historyRows()).toHaveLength(5);
  });
});
