// SPDX-License-Identifier: Apache-2.0
// The Status cell: the word of the address's action status and its state in a curtailment or a
// rollout, with a small spinner once a request
// has been in flight for a second (quick answers never flash a spinner). Each cell follows its
// own address's status, so an action's reply redraws one cell, not the table.
import { Spin } from 'antd';
import { memo } from 'react';

import { usePageState } from '../../app/pageState';
import { kActionStatus } from '../../lib/actionStatus';
import { statusWord } from '../../lib/cellText';
import { CurtailStateText } from '../curtail/CurtailStateText';
import { RolloutStateText } from '../rollout/RolloutStateText';

const kSpinnerDelayMs = 1000;

export const StatusCell = memo(function StatusCell({ ip }: { ip: string | undefined }) {
  const status = usePageState((s) => (ip === undefined ? undefined : s.statusList[ip]));
  return (
    <span className="status-cell">
      {status === kActionStatus.applying && <Spin size="small" delay={kSpinnerDelayMs} />}
      {` ${statusWord(status)} `}
      {/* Without an action status, the machine's state in the rollout the page watches. */}
      {status === undefined && ip !== undefined && <RolloutStateText ip={ip} />}
      <CurtailStateText ip={ip} />
    </span>
  );
});
