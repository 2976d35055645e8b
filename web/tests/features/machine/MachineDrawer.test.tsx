// SPDX-License-Identifier: Apache-2.0
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { closeMachine, openMachine } from '../../../src/app/machineDrawerState';
import { recordTrends } from '../../../src/app/trendStore';
import { MachineDrawer } from '../../../src/features/machine/MachineDrawer';
import { toDeviceRow } from '../../../src/lib/deviceRow';
import { renderInPage } from '../../support/render';
import { resetStores } from '../../support/stores';
import { kMachineRecord } from './fixture';
import { scanRecord } from '../../support/records';

const envelope = (code: number, data: unknown) => new Response(JSON.stringify({ code, data, message: code === 200 ? 'OK' : 'ERROR' }));

beforeEach(() => {
  resetStores();
  closeMachine();
});

function drawer(): HTMLElement {
  return document.querySelector<HTMLElement>('.ant-drawer-content')!;
}

describe('MachineDrawer', () => {
  it('reads the machine live and shows its pools, error figures, stats groups, address and read time', async () => {
    const fetchMock = vi.fn(async () => envelope(200, kMachineRecord));
    vi.stubGlobal('fetch', fetchMock);
    renderInPage(<MachineDrawer />);
    act(() => openMachine('10.0.0.7'));

    await screen.findByText('stratum+tcp://b:3333');
    expect(fetchMock).toHaveBeenCalledWith('/api/v1/machine?ip=10.0.0.7', expect.objectContaining({ method: 'GET' }));
    const body = within(drawer());
    expect(body.getByRole('link', { name: '10.0.0.7' })).toBeInTheDocument();
    expect(body.getByText(/^Read at \d\d:\d\d:\d\d$/)).toBeInTheDocument();
    // In the details and in the first stats group.
    expect(body.getAllByText('Rig 7')).toHaveLength(2);
    expect(body.getByText('S7')).toBeInTheDocument();

    const pools = drawer().querySelector<HTMLElement>('.machine-pools')!;
    expect([...pools.querySelectorAll('thead th')].map((th) => th.textContent)).toEqual([
      'URL',
      'User',
      'Status',
      'Accepted',
      'Rejected',
      'Stratum Active',
    ]);
    const statusCells = [...pools.querySelectorAll('tbody tr')].map((tr) => tr.querySelectorAll('td')[2]);
    expect(statusCells.map((td) => td.textContent)).toEqual(['Alive', 'Dead', 'Alive', 'Dead']);
    // The fourth pool is not one of the machine's three: not an alarm.
    expect(statusCells.map((td) => td.querySelector('.alarm') !== null)).toEqual([false, true, false, false]);

    const summary = within(drawer().querySelector<HTMLElement>('.machine-summary')!);
    for (const [label, value] of [
      ['Hardware Errors', '12'],
      ['Device Hardware%', '0.0001'],
      ['Device Rejected%', '0.2'],
    ]) {
      expect(summary.getByText(label)).toBeInTheDocument();
      expect(summary.getByText(value)).toBeInTheDocument();
    }
    expect([...drawer().querySelectorAll('.machine-stats-group .ant-descriptions-title')].map((t) => t.textContent)).toEqual([
      'STATUS',
      'STATS 1',
      'STATS 2',
      'Other',
    ]);
    expect(body.getByText('chain_rate1')).toBeInTheDocument();
    expect(body.getByText('33.5')).toBeInTheDocument();
    expect(drawer().querySelector('.machine-cgminer-errors')).toBeNull();
  });

  it('says why each cgminer command failed', async () => {
    const { summary: _summary, ...withoutSummary } = kMachineRecord;
    const record = { ...withoutSummary, cgminerErrors: { summary: 'read tcp 10.0.0.7:4028: End of file' } };
    vi.stubGlobal('fetch', vi.fn(async () => envelope(200, record)));
    renderInPage(<MachineDrawer />);
    act(() => openMachine('10.0.0.7'));

    await screen.findByText('Some cgminer commands failed');
    const errors = drawer().querySelector<HTMLElement>('.machine-cgminer-errors')!;
    expect([...errors.querySelectorAll('li')].map((li) => li.textContent)).toEqual(['summary: read tcp 10.0.0.7:4028: End of file']);
    // What did come is still shown.
    expect(within(drawer()).getByText('stratum+tcp://b:3333')).toBeInTheDocument();
  });

  it('shows the failure text of the backend, and reads again on request', async () => {
    const fetchMock = vi.fn().mockResolvedValueOnce(envelope(500, 'no machine answers at 10.0.0.7')).mockResolvedValueOnce(envelope(200, kMachineRecord));
    vi.stubGlobal('fetch', fetchMock);
    renderInPage(<MachineDrawer />);
    act(() => openMachine('10.0.0.7'));

    await screen.findByText('no machine answers at 10.0.0.7');
    fireEvent.click(within(drawer()).getByRole('button', { name: /Read again/ }));
    await screen.findByText('stratum+tcp://a:3333');
    expect(screen.queryByText('no machine answers at 10.0.0.7')).toBeNull();
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });

  it('draws the trends the page gathered, following new readings', async () => {
    vi.stubGlobal('fetch', vi.fn(() => new Promise(() => {})));
    recordTrends([toDeviceRow(scanRecord('10.0.0.9', { temperature: 80, hashRateAverage: 90e12 }))]);
    renderInPage(<MachineDrawer />);
    act(() => openMachine('10.0.0.9'));
    const titles = (label: string) =>
      [...drawer().querySelectorAll(`svg[aria-label="${label} trend"] circle title`)].map((title) => title.textContent?.split(' ')[1]);
    await waitFor(() => expect(titles('Average HashRate')).toEqual(['90.00TH/S']));
    expect(titles('Temperature')).toEqual(['80.00℃']);

    act(() => recordTrends([toDeviceRow(scanRecord('10.0.0.9', { temperature: 82, hashRateAverage: 95e12 }))]));
    expect(titles('Average HashRate')).toEqual(['95.00TH/S']);
    expect(titles('Temperature')).toEqual(['82.00℃']);
  });
});
