// SPDX-License-Identifier: Apache-2.0
// Which machine the drawer shows, if any: set by a click on a row's Name.
import { create } from 'zustand';

interface MachineDrawerState {
  ip: string | null;
}

export const useMachineDrawer = create<MachineDrawerState>()(() => ({ ip: null }));

export function openMachine(ip: string): void {
  useMachineDrawer.setState({ ip });
}

export function closeMachine(): void {
  useMachineDrawer.setState({ ip: null });
}
