import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { IpReportPanel } from '../../../src/features/ipReport/IpReportPanel';
import { reportTimeText } from '../../../src/features/ipReport/reportHistory';
import { loadToolData } from '../../../src/lib/toolData';
import { renderInPage } from '../../support/render';

type Reply = () => Promise<Response>;

const envelope = (data: unknown, code = 200) => async () => new Response(JSON.stringify({ code, data, message: code === 200 ? 'OK' : 'ERROR' }));

// Answers initIPReport with `init` and each ipReport poll with the next of `polls` (the last one
// repeats, as the backend repeats its last report).
function stubBackend(init: Reply, polls: Reply[]) {
  let poll = 0;
  const fetchMock = vi.fn((url: string) => {
    if (url === '/api/v1/initIPReport') return init();
    const reply = polls[Math.min(poll, polls.length - 1)];
    poll += 1;
    return reply();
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
