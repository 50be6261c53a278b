/*
 * Holds the contracts as constant data and tests a call's facts against one of them. The first
 * failed test decides the identifier and message, and a null message means that the call may go
 * on.
 */
#include "matlab/binding/call_contract.h"

namespace imu_log::mex {

// Namespace-scope constants are local to their file by default; the extern declarations in the
// included header give these external linkage.
const char *const OUTPUT_COUNT_ID = "imu_log_readers:output_count";
const char *const INPUT_COUNT_ID = "imu_log_readers:input_count";
const char *const FILE_NAME_ID = "imu_log_readers:file_name";
const char *const IMU_COUNT_ID = "imu_log_readers:imu_count";
const char *const CANNOT_READ_ID = "imu_log_readers:cannot_read";
const char *const OUT_OF_MEMORY_ID = "imu_log_readers:out_of_memory";

// These stand before the contracts that copy their pointers, since objects in one file are
// initialised in order.
const char *const THREE_OUTPUTS_MESSAGE =
    "exactly three outputs required: inertial data, time stamps, and raw data";
const char *const FILENAME_MESSAGE = "input should be a string containing file name";

const CallContract ARRAY_CALL = {
    3,
    THREE_OUTPUTS_MESSAGE,
    2,
    "two inputs required, filename and number of IMUs",
    FILENAME_MESSAGE,
    "input should be the number of IMUs, a scalar integer",
};

const CallContract SINGLE_FLOAT_CALL = {
    3, THREE_OUTPUTS_MESSAGE,
    1, "one input (filename) required",
    FILENAME_MESSAGE,
    nullptr,
};

const CallContract RECORD14_CALL = {
    1, "exactly one outputs required",
    1, "one inputs required (filename)",
    FILENAME_MESSAGE,
    nullptr,
};

CallFailure check_call(const CallFacts &facts, const CallContract &contract) {
    if (facts.nlhs != contract.outputs) return {OUTPUT_COUNT_ID, contract.outputs_message};
    if (facts.nrhs != contract.inputs) return {INPUT_COUNT_ID, contract.inputs_message};
    if (!facts.filename_is_char) return {FILE_NAME_ID, contract.filename_message};
    // A null IMU message switches this test off, so one-input readers never fail on a missing
    // count.
    if (contract.imu_count_message && !facts.imu_count_is_uint8_scalar)
        return {IMU_COUNT_ID, contract.imu_count_message};
    return {nullptr, nullptr};
}

const char *check_inputs(const CallFacts &facts, const CallContract &contract) {
    return check_call(facts, contract).message;
}

}  // namespace imu_log::mex
