/*
 * Checks a call's argument facts against a contract and returns the message of the first mismatch,
 * or null when the call fits. Output count comes first, then input count, then the types.
 */
#include "mexhost/call_contract.h"

const char *const THREE_OUTPUTS_MESSAGE =
    "exactly three outputs required: inertial data, time stamps, and raw data";
const char *const FILENAME_MESSAGE = "input should be a string containing file name";

const CallContract ARRAY_CALL = {
    3, THREE_OUTPUTS_MESSAGE,
    2, "two inputs required, filename and number of IMUs",
    FILENAME_MESSAGE,
    "input should be the number of IMUs, a scalar integer",
};

const char *check_inputs(const CallFacts &facts, const CallContract &contract) {
    if (facts.nlhs != contract.outputs) return contract.outputs_message;
    if (facts.nrhs != contract.inputs) return contract.inputs_message;
    if (!facts.filename_is_char) return contract.filename_message;
    // A contract with a null message here takes no IMU count, so the fact is ignored.
    if (contract.imu_count_message && !facts.imu_count_is_uint8_scalar)
        return contract.imu_count_message;
    return nullptr;
}
