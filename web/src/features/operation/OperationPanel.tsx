// SPDX-License-Identifier: Apache-2.0
// The Operation tab: five batch commands on the selected devices, and the curtailment.
import { Button } from 'antd';
import { useState } from 'react';

import { usePageState } from '../../app/pageState';
import { useActionAllowed } from '../../app/useActionAllowed';
import { CurtailPanel } from '../curtail/CurtailPanel';
import { kBatchCommands, startBatch, type BatchCommand } from './batch';

import './operation.css';

export function OperationPanel() {
  const allowed = useActionAllowed();
  const [running, setRunning] = useState<string | null>(null);

  const run = (command: BatchCommand) => {
    const { selectedRows, selectedRowsType } = usePageState.getState();
    startBatch(command, selectedRows, selectedRowsType, (busy) => setRunning(busy ? command.path : null));
  };

  return (
    <>
      <div className="operation-buttons">
        {kBatchCommands.map((command) => (
          <Button
            key={command.path}
            type={command.primary ? 'primary' : 'default'}
            loading={running === command.path}
            disabled={!allowed && running !== command.path}
            onClick={() => run(command)}
          >
            {command.label}
          </Button>
        ))}
      </div>
      <CurtailPanel />
    </>
  );
}
