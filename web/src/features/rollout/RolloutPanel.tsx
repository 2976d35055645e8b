// SPDX-License-Identifier: Apache-2.0
// The Upgrade tab's "Staged rollout" mode: the plan, the start, the progress of the rollout the
// page watches with its controls, and the history of the last rollouts.
import { App, Button, Checkbox, Input, InputNumber, Progress, Space } from 'antd';
import { useState } from 'react';

import { usePageState } from '../../app/pageState';
import { useSetting } from '../../app/setting';
import { useActionAllowed } from '../../app/useActionAllowed';
import { RolloutHistory } from './RolloutHistory';
import { sendControl, startRollout, uploadFirmware } from './rolloutSession';
import { useRolloutStore } from './rolloutStore';
import { controlsFor, kDefaultPlan, progressOf, rolloutRequest, type RolloutPlanFields } from './rolloutView';

import './rollout.css';

type NumberField = Exclude<keyof RolloutPlanFields, 'autoContinue' | 'expectIdentity'>;

const kNumberFields: { key: NumberField; label: string; min: number }[] = [
  { key: 'pilot', label: 'Pilot', min: 0 },
  { key: 'batch', label: 'Batch', min: 1 },
  { key: 'maxOffline', label: 'Offline at most', min: 1 },
  { key: 'pauseSeconds', label: 'Pause (s)', min: 0 },
  { key: 'comeBackMinutes', label: 'Come back within (min)', min: 1 },
  { key: 'stopAfterFailures', label: 'Stop at failures', min: 0 },
];

function RolloutProgress() {
  const view = useRolloutStore((s) => s.view);
  if (!view) return null;
  const p = progressOf(view);
  const percent = (n: number) => (p.total === 0 ? 0 : Math.round((n * 100) / p.total));
  const controls = controlsFor(view);
  return (
    <div className="rollout-progress">
      <Progress
        percent={percent(p.total - p.remaining)}
        success={{ percent: percent(p.updated) }}
        status={p.failed > 0 ? 'exception' : 'normal'}
        format={() => `${p.total - p.remaining}/${p.total}`}
      />
      <div className="rollout-counts">
        <span className="rollout-phase">{view.phase}</span>
        <span>updated {p.updated}</span>
        <span>failed {p.failed}</span>
        <span>skipped {p.skipped}</span>
        <span>in flight {p.inFlight}</span>
        <span>remaining {p.remaining}</span>
      </div>
      <Space>
        <Button disabled={!controls.continue} onClick={() => sendControl('continue')}>Continue</Button>
        <Button disabled={!controls.pause} onClick={() => sendControl('pause')}>Pause</Button>
        <Button disabled={!controls.resume} onClick={() => sendControl('resume')}>Resume</Button>
        <Button danger disabled={!controls.stop} onClick={() => sendControl('stop')}>Stop</Button>
      </Space>
    </div>
  );
}

export function RolloutPanel({ file, keepSettings }: { file: File | null; keepSettings: boolean }) {
  const { notification } = App.useApp();
  const allowed = useActionAllowed();
  const [plan, setPlan] = useState<RolloutPlanFields>(kDefaultPlan);
  const [busy, setBusy] = useState(false);
  const running = useRolloutStore((s) => s.view !== undefined && !s.view.ended);
  const change = (members: Partial<RolloutPlanFields>) => setPlan((current) => ({ ...current, ...members }));

  const start = async () => {
    if (!file) return;
    setBusy(true);
    try {
      const image = await uploadFirmware(file);
      const { username, password } = useSetting.getState();
      const ips = usePageState.getState().selectedRows;
      startRollout(rolloutRequest(image.id, ips, keepSettings, plan, { username, password }), file.name, (why) =>
        notification.error({ message: 'The rollout did not start', description: why }),
      );
    } catch (error) {
      notification.error({ message: 'The image could not be uploaded', description: String(error) });
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="rollout-panel">
      <div className="rollout-plan">
        {kNumberFields.map(({ key, label, min }) => (
          <label key={key} className="rollout-field">
            <span>{label}</span>
            <InputNumber
              className={`rollout-${key}`}
              size="small"
              min={min}
              precision={0}
              value={plan[key]}
              onChange={(value) => change({ [key]: value ?? kDefaultPlan[key] })}
            />
          </label>
        ))}
        <label className="rollout-field">
          <span>Expected firmware</span>
          <Input
            className="rollout-expect"
            size="small"
            placeholder="any new one"
            value={plan.expectIdentity}
            onChange={(event) => change({ expectIdentity: event.target.value })}
          />
        </label>
        <Checkbox className="rollout-auto" checked={plan.autoContinue} onChange={(event) => change({ autoContinue: event.target.checked })}>
          Go on after a good pilot
        </Checkbox>
        <Button type="primary" className="rollout-start" loading={busy} disabled={!allowed || !file || running} onClick={start}>
          Start Rollout
        </Button>
      </div>
      <RolloutProgress />
      <RolloutHistory />
    </div>
  );
}
