// SPDX-License-Identifier: Apache-2.0
// The shared settings `setting`: device credentials and alarm thresholds that every panel reads.
// They change only through saveSetting, which merges the members it is given.
import { create } from 'zustand';

export interface Settings {
  username: string;
  password: string;
  // terahashes per second
  hashRateLower: number;
  // degrees Celsius
  temperatureLower: number;
  temperatureUpper: number;
}

export const kDefaultSettings: Settings = {
  username: 'admin',
  password: 'tulex',
  hashRateLower: 75,
  temperatureLower: 75,
  temperatureUpper: 95,
};

interface SettingStore extends Settings {
  saveSetting: (members: Partial<Settings>) => void;
}

export const useSetting = create<SettingStore>()((set) => ({
  ...kDefaultSettings,
  saveSetting: (members) => set(members),
}));
