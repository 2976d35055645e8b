// SPDX-License-Identifier: Apache-2.0
import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { usePageState } from '../../../src/app/pageState';
import { usePoolChecks } from '../../../src/app/poolCheckState';
import { useSetting } from '../../../src/app/setting';
import { PoolsPanel } from '../../../src/features/pools/PoolsPanel';
import { kToolDataKey, loadToolData, saveToolData } from '../../../src/lib/toolData';
import { renderInPage } from '../../support/render';
import { resetStores } from '../../support/stores';

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;

function fill(values: Record<string, string>) {
  for (const [label, value] of Object.entries(values)) fireEvent.change(field(label), { target: { value } });
}

const kFilled = {
  'Pool1 URL': 'stratum+tcp://a:3333',
  'Pool1 Worker': 'w1',
  'Pool2 URL': 'stratum+tcp://b:3333',
  'Pool2 Worker': 'w2',
  'Pool3 URL': 'stratum+tcp://c:3333',
  'Pool3 Worker': 'w3',
};

beforeEach(resetStores);

describe('Pools tab', () => {
  it('starts from the stored pools, empty where absent', async () => {
    await saveToolData({ pool1url: 'stored-url', pool1pwd: 'stored-secret', ipSuffix: true });
    renderInPage(<PoolsPanel />);
    await waitFor(() => expect(field('Pool1 URL').value).toBe('stored-url'));
    expect(field('Pool1 Password').value).toBe('stored-secret');
    expect(field('Pool1 Password').type).toBe('password');
    expect(field('Pool2 Worker').value).toBe('');
    expect(screen.getByRole('checkbox', { name: 'IP Suffix' })).toBeChecked();
  });

  it('shows "Please input worker" under an empty worker and sends nothing', async () => {
    const fetchMock = vi.fn();
    vi.stubGlobal('fetch', fetchMock);
    usePageState.setState({ selectedRows: ['192.168.1.20'], selectedRowsType: { '192.168.1.20': 'kr5' } });
    renderInPage(<PoolsPanel />);
    await screen.findByLabelText('Pool1 URL');
    fill({ ...kFilled, 'Pool3 Worker': '' });
    fireEvent.click(screen.getByRole('button', { name: 'Change Pools' }));
    expect(await screen.findByText('Please input worker')).toBeInTheDocument();
    expect(screen.queryByText('Please input URL')).toBeNull();
    expect(fetchMock).not.toHaveBeenCalled();
    expect(localStorage.getItem(kToolDataKey)).toBeNull();
  });

  it('stores the form, sends one request per selected device and reads back the pools of those that accepted', async () => {
    const bodies: Record<string, unknown>[] = [];
    const reads: string[] = [];
    let answer!: () => void;
    const answered = new Promise<void>((resolve) => (answer = resolve));
    // The machine that accepts lists the pools it was sent, worker suffix included.
    const listed = [
      { url: 'stratum+tcp://a:3333', user: 'w1.1x20' },
      { url: 'stratum+tcp://b:3333', user: 'w2.1x20' },
      { url: 'stratum+tcp://c:3333', user: 'w3.1x20' },
    ];
    vi.stubGlobal(
      'fetch',
      vi.fn(async (url: string, init: RequestInit) => {
        if (init.method === 'GET') {
          reads.push(url);
          return new Response(JSON.stringify({ code: 200, data: listed, message: 'OK' }));
        }
        const body = JSON.parse(String(init.body)) as Record<string, unknown>;
        bodies.push(body);
        await answered;
        return new Response(body.ip === '192.168.1.20' ? '{"code":200,"data":null,"message":"OK"}' : '{"code":500,"data":"x","message":"ERROR"}');
      }),
    );
    useSetting.setState({ username: 'root', password: 'pw' });
    usePageState.setState({ selectedRows: ['192.168.1.20', '192.168.1.21'], selectedRowsType: { '192.168.1.20': 'kr5', '192.168.1.21': 'krx' } });
    renderInPage(<PoolsPanel />);
    await screen.findByLabelText('Pool1 URL');
    fill({ ...kFilled, 'Pool2 Password': 'p2' });
    fireEvent.click(screen.getByRole('checkbox', { name: 'IP Suffix' }));
    fireEvent.click(screen.getByRole('button', { name: 'Change Pools' }));

    await waitFor(() => expect(bodies).toHaveLength(2));
    expect(usePageState.getState().statusList).toEqual({ '192.168.1.20': 2, '192.168.1.21': 2 });
    expect(reads).toEqual([]);
    expect(bodies[0]).toEqual({
      pool1url: 'stratum+tcp://a:3333',
      pool1user: 'w1',
      pool1pwd: '',
      pool2url: 'stratum+tcp://b:3333',
      pool2user: 'w2',
      pool2pwd: 'p2',
      pool3url: 'stratum+tcp://c:3333',
      pool3user: 'w3',
      pool3pwd: '',
      ipSuffix: true,
      ip: '192.168.1.20',
      username: 'root',
      password: 'pw',
      type: 'kr5',
    });
    expect(bodies[1]).toMatchObject({ ip: '192.168.1.21', type: 'krx' });
    expect(screen.getByRole('button', { name: /Change Pools/ })).toHaveClass('ant-btn-loading');

    await act(async () => answer());
    await waitFor(() => expect(usePageState.getState().statusList).toEqual({ '192.168.1.20': 1, '192.168.1.21': -1 }));
    expect(screen.getByRole('button', { name: 'Change Pools' })).not.toHaveClass('ant-btn-loading');
    await waitFor(() => expect(usePoolChecks.getState().checks).toEqual({ '192.168.1.20': { outcome: 'verified', details: [] } }));
    expect(reads).toEqual(['/api/v1/pools?ip=192.168.1.20']);
    expect(await loadToolData()).toMatchObject({ pool1url: 'stratum+tcp://a:3333', pool2pwd: 'p2', pool3pwd: '', ipSuffix: true });
    expect(localStorage.getItem(kToolDataKey)).not.toContain('"p2"');
  });
});
