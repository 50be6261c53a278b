// Argument contracts: the checks every reader makes before it touches anything, in fixed order.
//
// Every reader tests the output count, then the input count, then that the file name is a
// character array; the two array readers then test that the IMU count is a uint8 scalar. A
// contract holds the expected counts and the message of each test; check_inputs yields the
// message of the first test that fails, or null. The facts are gathered from the host's
// arguments by the gateway, so the checks themselves run and test without a host.
#pragma once

namespace imu_log::mex {

enum InputSlot { IN_FILENAME = 0, IN_IMU_COUNT = 1 };

struct CallFacts {
    int nlhs;
    int nrhs;
    bool filename_is_char;           // input IN_FILENAME exists and is a character array
    bool imu_count_is_uint8_scalar;  // input IN_IMU_COUNT exists, has one element, is uint8
};

struct CallContract {
    int outputs;
    const char *outputs_message;
    int inputs;
    const char *inputs_message;
    const char *filename_message;
    const char *imu_count_message;  // null for readers that take no IMU count
};

// A failed check: its message, and the identifier the error carries (package:what), so that
// callers can tell errors apart in try/catch without parsing the text.
struct CallFailure {
    const char *id;
    const char *message;  // null when every check passed
};

// Identifiers of the errors the package raises.
extern const char *const OUTPUT_COUNT_ID;
extern const char *const INPUT_COUNT_ID;
extern const char *const FILE_NAME_ID;
extern const char *const IMU_COUNT_ID;
extern const char *const CANNOT_READ_ID;
extern const char *const OUT_OF_MEMORY_ID;

// Texts that several readers share.
extern const char *const THREE_OUTPUTS_MESSAGE;
extern const char *const FILENAME_MESSAGE;

// The readers' contracts: the two array readers share one.
extern const CallContract ARRAY_CALL;
extern const CallContract SINGLE_FLOAT_CALL;
extern const CallContract RECORD14_CALL;

CallFailure check_call(const CallFacts &facts, const CallContract &contract);

// The message of check_call alone.
const char *check_inputs(const CallFacts &facts, const CallContract &contract);

}  // namespace imu_log::mex
