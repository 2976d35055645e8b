// SPDX-License-Identifier: Apache-2.0
import { act, fireEvent, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { useMachineDrawer } from '../../../src/app/machineDrawerState';
import { markAnswers } from '../../../src/app/offlineSet';
import { usePageState } from '../../../src/app/pageState';
import { usePoolChecks } from '../../../src/app/poolCheckState';
import { useSetting } from '../../../src/app/setting';
import { recordTrends } from '../../../src/app/trendStore';
import { DeviceTable } from '../../../src/features/devices/DeviceTable';
import { StatsLine } from '../../../src/features/devices/StatsLine';
import { toDeviceRow } from '../../../src/lib/deviceRow';
import { renderInPage } from '../../support/render';
import { resetStores } from '../../support/stores';
import { scanRecord } from '../../support/records';

function record(ip: string, average: number | undefined, temperature: number | null | undefined, type = 'kr5') {
  return toDeviceRow(scanRecord(ip, { temperature: temperature ?? null, hashRateAverage: average === undefined ? null : average * 1_000_000 }, { type }));
}

const kRows = [
  record('192.168.1.200', 75_000_000, 75),
  record('192.168.1.10', 75_000_001, 75.01),
  record('192.168.2.1', undefined, undefined, 'krx'),
  record('192.168.1.9', 100_000_000, 0),
];

// The table is a virtual list: its rows and cells are not table elements.
function tableRows(): HTMLElement[] {
  return Array.from(document.querySelectorAll<HTMLElement>('.ant-table-tbody-virtual .ant-table-row'));
}

function cellsOf(row: HTMLElement): HTMLElement[] {
  return Array.from(row.querySelectorAll<HTMLElement>(':scope > .ant-table-cell'));
}

function column(index: number): string[] {
  return tableRows().map((row) => cellsOf(row)[index].textContent ?? '');
}

function statValue(label: string): string {
  return screen.getByText(label).nextElementSibling?.textContent ?? '';
}

beforeEach(resetStores);

describe('device table and statistics line', () => {
  it('shows zero counts and 0.00MH/S for an empty table', () => {
    renderInPage(<StatsLine />);
    expect(['Scanned：', 'Selected：', 'Temperature Alarm：', 'HashRate Alarm：'].map(statValue)).toEqual(['0', '0', '0', '0']);
    expect(statValue('Total HashRate：')).toBe('0.00MH/S');
  });

  it('colours exactly the cells that the alarm counts count', () => {
    usePageState.setState({ devices: kRows });
    renderInPage(
      <>
        <StatsLine />
        <DeviceTable />
      </>,
    );
    const red = (index: number) => tableRows().map((row) => cellsOf(row)[index].querySelector('.alarm') !== null);

    expect(column(3)).toEqual(['75.00TH/S', '75.00TH/S', '-', '100.00TH/S']);
    expect(red(3)).toEqual([true, false, true, false]);
    expect(column(6)).toEqual(['75.00℃', '75.01℃', '0℃', '0.00℃']);
    expect(red(6)).toEqual([true, false, true, true]);
    expect(statValue('HashRate Alarm：')).toBe('2');
    expect(statValue('Temperature Alarm：')).toBe('3');
    expect(statValue('Scanned：')).toBe('4');
    expect(statValue('Total HashRate：')).toBe('250.00TH/S');

    // A new limit recolours the cells and recounts together.
    act(() => useSetting.getState().saveSetting({ temperatureLower: 80, temperatureUpper: 80, hashRateLower: 100 }));
    expect(red(6)).toEqual([true, true, true, true]);
    expect(red(3)).toEqual([true, true, true, true]);
    expect(statValue('Temperature Alarm：')).toBe('4');
    expect(statValue('HashRate Alarm：')).toBe('4');
  });

  it('sorts by address key ascending, descending, then back to arrival order', () => {
    usePageState.setState({ devices: kRows });
    renderInPage(<DeviceTable />);
    const ips = () => column(1);
    const arrival = ['192.168.1.200', '192.168.1.10', '192.168.2.1', '192.168.1.9'];
    expect(ips()).toEqual(arrival);
    const header = screen.getAllByText('IP', { selector: '.ant-table-column-title' })[0];
    fireEvent.click(header);
    expect(ips()).toEqual(['192.168.1.9', '192.168.2.1', '192.168.1.10', '192.168.1.200']);
    fireEvent.click(header);
    expect(ips()).toEqual(['192.168.1.200', '192.168.1.10', '192.168.2.1', '192.168.1.9']);
    fireEvent.click(header);
    expect(ips()).toEqual(arrival);
  });

  it('feeds the selection into selectedRows and selectedRowsType', () => {
    usePageState.setState({ devices: kRows });
    renderInPage(
      <>
        <StatsLine />
        <DeviceTable />
      </>,
    );
    fireEvent.click(within(tableRows()[2]).getByRole('checkbox'));
    fireEvent.click(within(tableRows()[0]).getByRole('checkbox'));
    expect(usePageState.getState().selectedRows).toEqual(['192.168.2.1', '192.168.1.200']);
    expect(usePageState.getState().selectedRowsType).toEqual({ '192.168.2.1': 'krx', '192.168.1.200': 'kr5' });
    expect(statValue('Selected：')).toBe('2');

    fireEvent.click(within(tableRows()[2]).getByRole('checkbox'));
    expect(usePageState.getState().selectedRowsType).toEqual({ '192.168.1.200': 'kr5' });

    // Clearing the selection in the page state clears the check marks.
    act(() => usePageState.getState().setSelection([], []));
    expect(tableRows().map((row) => within(row).getByRole('checkbox')).filter((box) => (box as HTMLInputElement).checked)).toEqual([]);
  });

  it('shows the status words, and the spinner only after a second of Applying', () => {
    vi.useFakeTimers();
    try {
      usePageState.setState({ devices: kRows, statusList: { '192.168.1.200': 2, '192.168.1.10': 1, '192.168.2.1': -1 } });
      renderInPage(<DeviceTable />);
      expect(column(9)).toEqual([' Applying ', ' OK ', ' Failed ', '  ']);
      const spinning = () => tableRows()[0].querySelector('.ant-spin-spinning');
      act(() => vi.advanceTimersByTime(990));
      expect(spinning()).toBeNull();
      act(() => vi.advanceTimersByTime(20));
      expect(spinning()).not.toBeNull();

      act(() => usePageState.setState({ statusList: { '192.168.1.200': 1 } }));
      expect(tableRows()[0].querySelector('.ant-spin')).toBeNull();
      expect(column(9)[0]).toBe(' OK ');
    } finally {
      vi.useRealTimers();
    }
  });

  it('filters the rows, keeps the selection within them and selects all of the rows shown', () => {
    usePageState.setState({ devices: kRows, statusList: { '192.168.1.9': -1 } });
    renderInPage(
      <>
        <StatsLine />
        <DeviceTable />
      </>,
    );
    expect(screen.queryByText('Shown：')).toBeNull();
    fireEvent.click(within(tableRows()[0]).getByRole('checkbox'));
    fireEvent.click(within(tableRows()[1]).getByRole('checkbox'));
    expect(usePageState.getState().selectedRows).toEqual(['192.168.1.200', '192.168.1.10']);

    // 192.168.1.10 is the only row in order: the alarm filter hides it and drops it from the selection.
    fireEvent.click(screen.getByRole('checkbox', { name: 'Temperature Alarm' }));
    expect(column(1)).toEqual(['192.168.1.200', '192.168.2.1', '192.168.1.9']);
    expect(usePageState.getState().selectedRows).toEqual(['192.168.1.200']);
    expect(usePageState.getState().selectedRowsType).toEqual({ '192.168.1.200': 'kr5' });
    expect(statValue('Scanned：')).toBe('4');
    expect(statValue('Shown：')).toBe('3');
    expect(statValue('Selected：')).toBe('1');

    fireEvent.change(screen.getByLabelText('Filter'), { target: { value: 'FAILED' } });
    expect(column(1)).toEqual(['192.168.1.9']);
    expect(usePageState.getState().selectedRows).toEqual([]);
    const all = document.querySelector<HTMLElement>('.ant-table-header .ant-checkbox-input')!;
    fireEvent.click(all);
    expect(usePageState.getState().selectedRows).toEqual(['192.168.1.9']);

    fireEvent.change(screen.getByLabelText('Filter'), { target: { value: '' } });
    fireEvent.click(screen.getByRole('checkbox', { name: 'Temperature Alarm' }));
    expect(column(1)).toEqual(['192.168.1.200', '192.168.1.10', '192.168.2.1', '192.168.1.9']);
    expect(screen.queryByText('Shown：')).toBeNull();
    expect(usePageState.getState().selectedRows).toEqual(['192.168.1.9']);
  });

  it('tags the pool checks after the addresses and filters on the finished ones as they come', () => {
    usePageState.setState({ devices: kRows });
    const differences = ['Pool1 Worker: sent "w1", read "old"', 'Pool3: missing on the machine'];
    usePoolChecks.setState({
      checks: {
        '192.168.1.200': { outcome: 'verified', details: [] },
        '192.168.1.10': { outcome: 'notApplied', details: differences },
        '192.168.2.1': { outcome: 'reading', details: [] },
      },
    });
    renderInPage(<DeviceTable />);
    const tags = () => tableRows().map((row) => row.querySelector('.pool-check')?.textContent ?? '');
    expect(column(1)).toEqual(['192.168.1.200Verified', '192.168.1.10Not applied', '192.168.2.1Reading pools', '192.168.1.9']);
    expect(tableRows()[1].querySelector('.pool-check')).toHaveAttribute('title', differences.join('\n'));
    expect(tableRows()[0].querySelector('.pool-check')).not.toHaveAttribute('title');

    fireEvent.click(screen.getByRole('checkbox', { name: 'Verified' }));
    expect(tags()).toEqual(['Verified']);
    act(() =>
      usePoolChecks.setState((s) => ({ checks: { ...s.checks, '192.168.2.1': { outcome: 'verified', details: [] } } })),
    );
    expect(column(1)).toEqual(['192.168.1.200Verified', '192.168.2.1Verified']);

    fireEvent.click(screen.getByRole('checkbox', { name: 'Verified' }));
    fireEvent.click(screen.getByRole('checkbox', { name: 'Not applied' }));
    expect(tags()).toEqual(['Not applied']);
    fireEvent.click(screen.getByRole('checkbox', { name: 'Not applied' }));
    fireEvent.click(screen.getByRole('checkbox', { name: 'Not read' }));
    expect(tableRows()).toEqual([]);
  });

  it('tags the machines on the factory pair after their address, and the quick filter keeps only them', () => {
    const onFactoryPair = toDeviceRow({ ip: '192.168.1.30', type: 'kr5', defaultPassword: true });
    usePageState.setState({ devices: [...kRows, onFactoryPair] });
    renderInPage(<DeviceTable />);
    const tags = () => tableRows().map((row) => cellsOf(row)[1].querySelector('.ant-tag')?.textContent ?? '');
    expect(tags()).toEqual(['', '', '', '', 'Default password']);
    expect(within(cellsOf(tableRows()[4])[1]).getByRole('link').textContent).toBe('192.168.1.30');

    fireEvent.click(screen.getByRole('checkbox', { name: 'Default password' }));
    expect(tags()).toEqual(['Default password']);
  });

  it('asks the backend to open a clicked address', () => {
    const fetchMock = vi.fn(async () => new Response('{"code":200,"data":null,"message":"OK"}'));
    vi.stubGlobal('fetch', fetchMock);
    usePageState.setState({ devices: kRows });
    renderInPage(<DeviceTable />);
    fireEvent.click(screen.getByText('192.168.1.9'));
    expect(fetchMock).toHaveBeenCalledWith('/api/v1/open?address=http%3A%2F%2F192.168.1.9', expect.objectContaining({ method: 'GET' }));
  });

  it('greys an offline row with its tag after the address, and counts offline rows and pool alarms', () => {
    const deadPool = toDeviceRow(
      scanRecord('192.168.1.30', {
        pools: [
          { url: '', status: 'Alive' },
          { url: '', status: 'Dead' },
        ],
      }),
    );
    usePageState.setState({ devices: [...kRows, deadPool] });
    renderInPage(
      <>
        <StatsLine />
        <DeviceTable />
      </>,
    );
    expect(statValue('Pool Alarm：')).toBe('1');
    expect(statValue('Offline：')).toBe('0');

    act(() => markAnswers([], ['192.168.1.10', '10.9.9.9']));
    const offline = () => tableRows().map((row) => row.classList.contains('device-offline'));
    expect(offline()).toEqual([false, true, false, false, false]);
    expect(column(1)[1]).toBe('192.168.1.10Offline');
    expect(column(9)[1]).toBe('  ');
    expect(statValue('Offline：')).toBe('1');

    fireEvent.click(screen.getByRole('checkbox', { name: 'Offline' }));
    expect(column(1)).toEqual(['192.168.1.10Offline']);
    fireEvent.click(screen.getByRole('checkbox', { name: 'Offline' }));
    fireEvent.click(screen.getByRole('checkbox', { name: 'Pool Alarm' }));
    expect(column(1)).toEqual(['192.168.1.30']);
    fireEvent.click(screen.getByRole('checkbox', { name: 'Pool Alarm' }));

    act(() => markAnswers(['192.168.1.10'], []));
    expect(offline()).toEqual([false, false, false, false, false]);
    expect(statValue('Offline：')).toBe('0');
  });

  it('draws each machine\'s hash rate trend and opens its drawer from the Name', () => {
    usePageState.setState({ devices: kRows });
    act(() => recordTrends(kRows));
    renderInPage(<DeviceTable />);
    expect(tableRows().map((row) => cellsOf(row)[4].querySelector('svg.spark-line') !== null)).toEqual([true, true, false, true]);

    fireEvent.click(within(tableRows()[1]).getByRole('button', { name: 'Details' }));
    expect(useMachineDrawer.getState().ip).toBe('192.168.1.10');
  });
});
