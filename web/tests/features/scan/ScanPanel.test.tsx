// SPDX-License-Identifier: Apache-2.0
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { usePageState } from '../../../src/app/pageState';
import { ScanPanel } from '../../../src/features/scan/ScanPanel';
import { kToolDataKey, loadToolData, saveToolData } from '../../../src/lib/toolData';
import { stubWebSocket } from '../../support/fakeWebSocket';
import { renderInPage } from '../../support/render';
import { resetStores } from '../../support/stores';

const kNetInfo = '{"code":200,"data":{"end":"192.168.7.255","ones":24,"start":"192.168.7.0"},"message":"OK"}';

function stubNetInfo(reply: () => Promise<Response>) {
  const fetchMock = vi.fn(reply);
  vi.stubGlobal('fetch', fetchMock);
  return fetchMock;
}

const field = (name: string) => screen.getByLabelText(name, { selector: 'input' }) as HTMLInputElement;
const values = (names: string[]) => names.map((name) => field(name).value);
const kCidrNames = ['IP1', 'IP2', 'IP3', 'IP4', 'CIDR'];
const kRangeNames = ['rangeIP1', 'rangeIP2', 'rangeIP3', 'rangeIP4', 'rangeIP5', 'rangeIP6'];

async function storedFields() {
  return (await loadToolData()).ipDefault;
}

function type(name: string, text: string) {
  fireEvent.change(field(name), { target: { value: text } });
  fireEvent.blur(field(name));
}

beforeEach(resetStores);

describe('Scan tab fields', () => {
  it('starts from the host network without stored fields, and stores the result', async () => {
    const fetchMock = stubNetInfo(async () => new Response(kNetInfo));
    renderInPage(<ScanPanel />);
    await waitFor(() => expect(values(kCidrNames)).toEqual(['192', '168', '7', '0', '24']));
    expect(values(kRangeNames)).toEqual(['192', '168', '7', '0', '7', '255']);
    expect(fetchMock).toHaveBeenCalledWith('/api/v1/netInfo', expect.anything());
    await waitFor(async () => expect((await storedFields())?.IP3).toBe(7));
    expect(await storedFields()).toEqual({ IP1: 192, IP2: 168, IP3: 7, IP4: 0, CIDR: 24, rangeIP1: 192, rangeIP2: 168, rangeIP3: 7, rangeIP4: 0, rangeIP5: 7, rangeIP6: 255 });
  });

  it('uses the stored fields and does not ask for the network', async () => {
    const fetchMock = stubNetInfo(async () => new Response(kNetInfo));
    const stored = { IP1: 127, IP2: 1, IP3: 0, IP4: 0, CIDR: 24, rangeIP1: 127, rangeIP2: 1, rangeIP3: 0, rangeIP4: 1, rangeIP5: 0, rangeIP6: 20 };
    await saveToolData({ ipDefault: stored });
    renderInPage(<ScanPanel />);
    await waitFor(() => expect(values(kRangeNames)).toEqual(['127', '1', '0', '1', '0', '20']));
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it.each([
    ['no answer', async () => Promise.reject(new TypeError('Failed to fetch'))],
    ['an HTTP error', async () => new Response('', { status: 500 })],
    ['code 500', async () => new Response('{"code":500,"data":"failed to get net info","message":"ERROR"}')],
  ])('shows "Something error" and keeps the defaults after %s', async (_, reply) => {
    stubNetInfo(reply);
    renderInPage(<ScanPanel />);
    expect(await screen.findByText('Something error')).toBeInTheDocument();
    expect(values(kCidrNames)).toEqual(['192', '168', '1', '1', '24']);
    await waitFor(async () => expect((await storedFields())?.CIDR).toBe(24));
  });

  it('brings a number outside the span back on blur and stores every change', async () => {
    stubNetInfo(async () => new Response('{"code":200,"data":null,"message":"OK"}'));
    renderInPage(<ScanPanel />);
    await waitFor(async () => expect(await storedFields()).toBeDefined());
    type('IP3', '300');
    type('CIDR', '40');
    type('rangeIP6', '77');
    expect(values(['IP3', 'CIDR', 'rangeIP6'])).toEqual(['255', '32', '77']);
    // The copies of the first two range numbers follow them.
    type('rangeIP1', '10');
    expect(field('rangeIP1 (copy)').value).toBe('10');
    await waitFor(async () => expect(await storedFields()).toMatchObject({ IP3: 255, CIDR: 32, rangeIP6: 77, rangeIP1: 10 }));
  });

  it.each([
    ['CIDR', '8', 'prefix length must be at least 16'],
    ['IP2', '', 'Fill in every field'],
  ])('refuses a CIDR scan with %s set to "%s"', async (name, text, message) => {
    stubNetInfo(async () => new Response('{"code":200,"data":null,"message":"OK"}'));
    const sockets = stubWebSocket();
    renderInPage(<ScanPanel />);
    type(name, text);
    expect(screen.getByRole('alert')).toHaveTextContent(message);
    const button = screen.getByRole('button', { name: 'CIDR Scan' });
    expect(button).toBeDisabled();
    fireEvent.click(button);
    expect(sockets).toHaveLength(0);
    // The range line is not concerned.
    expect(screen.getByRole('button', { name: 'Range Scan' })).toBeEnabled();
  });
});

describe('Scan tab scanning and history', () => {
  beforeEach(async () => {
    stubNetInfo(async () => new Response('{"code":200,"data":null,"message":"OK"}'));
    await saveToolData({
      historyScan: [
        { id: '10.0.0.1/24', IP1: '10', IP2: '0', IP3: '0', IP4: '1', CIDR: '24' },
        { id: '172.16.0.1~172.16.3.254', rangeIP1: 172, rangeIP2: 16, rangeIP3: 0, rangeIP4: 1, rangeIP5: 3, rangeIP6: 254 },
      ],
    });
  });

  it('covers the lines while scanning, shows progress, and stops keeping the rows', async () => {
    const sockets = stubWebSocket();
    renderInPage(<ScanPanel />);
    fireEvent.click(screen.getByRole('button', { name: 'CIDR Scan' }));
    expect(screen.queryByText('stop scanning')).toBeNull();
    act(() => sockets[0].open());
    expect(screen.getByRole('button', { name: 'stop scanning' })).toBeInTheDocument();
    expect(screen.getByText('0%')).toBeInTheDocument();
    act(() => sockets[0].receive({ code: 200, data: { devices: [{ ip: '192.168.1.9' }], progress: 39 }, message: 'OK' }));
    expect(screen.getByText('39%')).toBeInTheDocument();

    fireEvent.click(screen.getByRole('button', { name: 'stop scanning' }));
    expect(sockets[0].closedByPage).toBe(true);
    expect(screen.queryByText('stop scanning')).toBeNull();
    expect(usePageState.getState().devices.map((row) => row.ip)).toEqual(['192.168.1.9']);
    await waitFor(async () => expect((await loadToolData()).historyScan?.[0].id).toBe('192.168.1.1/24'));
  });

  it('keeps "Fast scan" off until turned on, remembers it, and asks for the fast scan then', async () => {
    const sockets = stubWebSocket();
    const { unmount } = renderInPage(<ScanPanel />);
    const toggle = screen.getByRole('switch', { name: 'Fast scan' });
    expect(toggle).not.toBeChecked();
    fireEvent.click(screen.getByRole('button', { name: 'Range Scan' }));
    act(() => sockets[0].open());
    expect(sockets[0].sentJson()[0]).not.toHaveProperty('fast');
    act(() => sockets[0].end());

    fireEvent.click(toggle);
    await waitFor(async () => expect((await loadToolData()).fastScan).toBe(true));
    unmount();
    renderInPage(<ScanPanel />);
    await waitFor(() => expect(screen.getByRole('switch', { name: 'Fast scan' })).toBeChecked());
    fireEvent.click(screen.getByRole('button', { name: 'CIDR Scan' }));
    act(() => sockets[1].open());
    expect(sockets[1].sentJson()[0]).toMatchObject({ host: '192.168.1.1/24', fast: true });
  });

  it('lets a second click replace a scan whose connection is still opening', () => {
    const sockets = stubWebSocket();
    renderInPage(<ScanPanel />);
    fireEvent.click(screen.getByRole('button', { name: 'CIDR Scan' }));
    fireEvent.click(screen.getByRole('button', { name: 'Range Scan' }));
    expect(sockets[0].closedByPage).toBe(true);
    act(() => sockets[1].open());
    expect(screen.getByRole('button', { name: 'stop scanning' })).toBeInTheDocument();
    expect(sockets[1].url).toMatch(/\/ws\/wsRangeScan$/);
  });

  it('lists each kind under its own arrow; deleting keeps the list open and scans nothing', async () => {
    const sockets = stubWebSocket();
    renderInPage(<ScanPanel />);
    fireEvent.click(screen.getByRole('button', { name: 'CIDR history' }));
    const list = await screen.findByRole('listbox');
    await waitFor(() => expect(within(list).getAllByRole('option').map((item) => item.textContent)).toEqual(['10.0.0.1/24']));

    fireEvent.click(screen.getByRole('button', { name: 'IP Range history' }));
    await waitFor(() => expect(screen.getAllByRole('listbox')).toHaveLength(2));
    expect(screen.getByText('172.16.0.1~172.16.3.254')).toBeInTheDocument();

    fireEvent.click(within(list).getByLabelText('delete'));
    await waitFor(() => expect(within(list).queryAllByRole('option')).toHaveLength(0));
    expect(list).toBeInTheDocument();
    expect(list.querySelector('.ant-empty')).not.toBeNull();
    expect(sockets).toHaveLength(0);
    expect((await loadToolData()).historyScan?.map((entry) => entry.id)).toEqual(['172.16.0.1~172.16.3.254']);
  });

  it('scans a chosen entry, closes both lists and takes its numbers into its line', async () => {
    const sockets = stubWebSocket();
    renderInPage(<ScanPanel />);
    fireEvent.click(screen.getByRole('button', { name: 'CIDR history' }));
    fireEvent.click(screen.getByRole('button', { name: 'IP Range history' }));
    fireEvent.click(await screen.findByText('172.16.0.1~172.16.3.254'));

    expect(screen.queryAllByRole('listbox')).toHaveLength(0);
    expect(values(kRangeNames)).toEqual(['172', '16', '0', '1', '3', '254']);
    expect(values(kCidrNames)).toEqual(['192', '168', '1', '1', '24']);
    expect(sockets[0].url).toMatch(/\/ws\/wsRangeScan$/);
    act(() => sockets[0].open());
    expect(sockets[0].sentJson()).toEqual([{ ip1: 172, ip2: 16, ip3: 0, ip4: 1, ip5: 3, ip6: 254, ipFirst: [] }]);
    await waitFor(async () => expect(await storedFields()).toMatchObject({ rangeIP1: 172, rangeIP6: 254, IP1: 192 }));
    expect(localStorage.getItem(kToolDataKey)).toContain('"historyScan":[{"id":"172.16.0.1~172.16.3.254"');
  });
});
