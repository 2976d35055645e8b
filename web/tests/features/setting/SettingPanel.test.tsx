// SPDX-License-Identifier: Apache-2.0
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { useSetting } from '../../../src/app/setting';
import { SettingPanel } from '../../../src/features/setting/SettingPanel';
import { kToolDataKey, loadToolData, saveToolData } from '../../../src/lib/toolData';
import { renderInPage } from '../../support/render';
import { resetStores } from '../../support/stores';

const kLabels = {
  username: 'Username',
  password: 'Password',
  hashRateLower: 'HashRate lower limit(TH/s)',
  temperatureLower: 'Temperature lower limit(℃)',
  temperatureUpper: 'Temperature upper limit(℃)',
};

const field = (name: keyof typeof kLabels) => screen.getByLabelText(kLabels[name]) as HTMLInputElement;

function type(name: keyof typeof kLabels, value: string) {
  fireEvent.change(field(name), { target: { value } });
}

async function renderSetting() {
  renderInPage(<SettingPanel />);
  await screen.findByLabelText(kLabels.username);
}

const kPairMessages = ["must lower than 'TemperatureUpper'", "must higher than 'TemperatureLower'"];

function shownPairMessages(): string[] {
  return kPairMessages.filter((message) => screen.queryByText(message) !== null);
}

beforeEach(resetStores);

describe('Setting form rules', () => {
  it('shows both temperature messages together and clears them together', async () => {
    await renderSetting();
    type('temperatureLower', '80');
    type('temperatureUpper', '70');
    await waitFor(() => expect(shownPairMessages()).toEqual(kPairMessages));
    type('temperatureUpper', '90');
    await waitFor(() => expect(shownPairMessages()).toEqual([]));
    // Lowering the upper limit under the lower one again brings both back; equal limits pass.
    type('temperatureUpper', '79');
    await waitFor(() => expect(shownPairMessages()).toEqual(kPairMessages));
    type('temperatureLower', '79');
    await waitFor(() => expect(shownPairMessages()).toEqual([]));
  });

  it.each<[keyof typeof kLabels, string]>([
    ['username', 'Please input your username!'],
    ['password', 'Please input your password!'],
    ['hashRateLower', "'hashRateLower' is required"],
    ['temperatureLower', "'temperatureLower' is required"],
    ['temperatureUpper', "'temperatureUpper' is required"],
  ])('emptying %s shows "%s" and saves nothing', async (name, message) => {
    const fetchMock = vi.fn();
    vi.stubGlobal('fetch', fetchMock);
    await renderSetting();
    type(name, '');
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findByText(message)).toBeInTheDocument();
    expect(fetchMock).not.toHaveBeenCalled();
    expect(localStorage.getItem(kToolDataKey)).toBeNull();
    expect(useSetting.getState().hashRateLower).toBe(75);
  });
});

describe('Setting start and save', () => {
  it('starts each field from a stored value that is not empty or zero, else from the settings', async () => {
    await saveToolData({ username: '', password: 'stored-pw', hashRateLower: 0, temperatureLower: 60 });
    useSetting.setState({ username: 'from-settings', temperatureUpper: 88 });
    await renderSetting();
    expect(['username', 'password', 'hashRateLower', 'temperatureLower', 'temperatureUpper'].map((name) => field(name as keyof typeof kLabels).value)).toEqual([
      'from-settings',
      'stored-pw',
      '75',
      '60',
      '88',
    ]);
  });

  it('saves everywhere at once and says so after a second, even without a backend', async () => {
    const fetchMock = vi.fn(async () => Promise.reject(new TypeError('Failed to fetch')));
    vi.stubGlobal('fetch', fetchMock);
    await renderSetting();
    type('username', 'root');
    type('password', 'new-secret');
    type('hashRateLower', '90');
    const pressed = Date.now();
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));

    await waitFor(() => expect(useSetting.getState()).toMatchObject({ username: 'root', password: 'new-secret', hashRateLower: 90 }));
    expect(screen.getByRole('button', { name: /Save/ })).toHaveClass('ant-btn-loading');
    expect(screen.queryByText('Saved successfully')).toBeNull();
    await screen.findByText('Saved successfully', undefined, { timeout: 3000 });
    expect(Date.now() - pressed).toBeGreaterThanOrEqual(950);
    expect(screen.getByRole('button', { name: 'Save' })).not.toHaveClass('ant-btn-loading');

    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('/api/v1/setAuthInfo');
    expect(JSON.parse(String(init.body))).toEqual({ username: 'root', password: 'new-secret' });
    expect(await loadToolData()).toEqual({
      username: 'root',
      password: 'new-secret',
      authList: [],
      hashRateLower: 90,
      temperatureLower: 75,
      temperatureUpper: 95,
    });
    expect(localStorage.getItem(kToolDataKey)).not.toContain('new-secret');
  });
});

describe('Setting credential list', () => {
  const pairField = (index: number, member: 'username' | 'password') =>
    screen.getByLabelText(`Pair ${index} ${member}`) as HTMLInputElement;
  const addButton = () => screen.getByRole('button', { name: /Add credentials/ });

  it('starts from the stored list, takes up to 8 pairs, and saves them protected and to the backend', async () => {
    const fetchMock = vi.fn(async () => new Response('{"code":200,"data":null,"message":"OK"}'));
    vi.stubGlobal('fetch', fetchMock);
    await saveToolData({ authList: [{ username: 'stored', password: 'stored-pw' }] });
    await renderSetting();
    expect([pairField(1, 'username').value, pairField(1, 'password').value]).toEqual(['stored', 'stored-pw']);

    for (let i = 2; i <= 8; i += 1) {
      fireEvent.click(addButton());
      // A new pair starts with the username above.
      expect(pairField(i, 'username').value).toBe('admin');
      fireEvent.change(pairField(i, 'password'), { target: { value: `pw-${i}` } });
    }
    expect(addButton()).toBeDisabled();
    fireEvent.click(screen.getByRole('button', { name: 'Remove pair 1' }));
    expect(addButton()).toBeEnabled();
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));

    const expected = Array.from({ length: 7 }, (_, i) => ({ username: 'admin', password: `pw-${i + 2}` }));
    const calls = () => fetchMock.mock.calls as unknown as [string, RequestInit][];
    await waitFor(() => expect(calls().map(([url]) => url)).toContain('/api/v1/setAuthList'));
    const call = calls().find(([url]) => url === '/api/v1/setAuthList')!;
    expect(JSON.parse(String(call[1].body))).toEqual({ list: expected });
    await waitFor(async () => expect((await loadToolData()).authList).toEqual(expected));
    expect(localStorage.getItem(kToolDataKey)).not.toContain('pw-2');
  });

  it('refuses a pair with an empty password and saves nothing', async () => {
    const fetchMock = vi.fn();
    vi.stubGlobal('fetch', fetchMock);
    await renderSetting();
    fireEvent.click(addButton());
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findByText('Please input your password!')).toBeInTheDocument();
    expect(fetchMock).not.toHaveBeenCalled();
    expect(localStorage.getItem(kToolDataKey)).toBeNull();
  });
});
